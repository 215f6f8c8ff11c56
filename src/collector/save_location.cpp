/*
 * Tries folders from the most to the least specific and returns at the first that serves, so the
 * user is asked only when the desktop, the Desktop folders under three environment variables and
 * the root of C: have all failed.
 */
#include "collector/save_location.h"

#include <optional>
#include <vector>

#include "collector/console_log.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {

std::filesystem::path get_save_location(const SystemServices& services) {
  // The known folder is returned as it is, even if it has been deleted meanwhile.
  if (auto desktop = services.desktop_folder()) return *desktop;

  std::vector<std::filesystem::path> candidates;
  // A variable without a valid folder adds no candidate; the order here is the order of
  // preference.
  for (const char* variable : {"USERPROFILE", "PUBLIC", "ALLUSERSPROFILE"}) {
    if (auto value = platform::folder_var_if_valid(variable))
      candidates.push_back(platform::to_path(*value) / L"Desktop");
  }
  candidates.emplace_back(L"C:\\");
  for (const auto& candidate : candidates)
    if (services.path_exists ? services.path_exists(candidate) : platform::exists(candidate)) return candidate;

  log_warning("Failed to automatically detect desktop path. Please select a save location.");
  if (auto chosen = services.pick_folder("Select save location")) return *chosen;
  log_warning("User cancelled folder selection, using C:\\ as fallback");
  return L"C:\\";
}

}  // namespace vkt
