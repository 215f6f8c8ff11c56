/*
 * Finds earlier packages by name in a folder listing. The desktop search compares write times and
 * turns each failure into "nothing", while the search inside a run takes the first match in
 * listing order and passes a listing failure up. Both use the same name test and pass over names
 * that do not convert strictly to UTF-8.
 */
#include "collector/existing_package.h"

#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {

bool is_package_name(std::string_view name) {
  return name.starts_with("VKT_") && (name.ends_with(".zip") || name.ends_with(".zip.age"));
}

std::optional<std::string> find_existing_package(const SystemServices& services) {
  auto desktop = served_desktop(services);
  if (!desktop) return std::nullopt;
  return find_existing_package_in(*desktop);
}

std::optional<std::string> find_existing_package_in(const std::filesystem::path& desktop) {
  auto entries = platform::list_directory(desktop);
  if (!entries) return std::nullopt;
  // The newest: the one the user most likely remembers making. Of equal times, the first listed.
  std::optional<std::string> newest;
  std::uint64_t newest_time = 0;
  for (const auto& entry : *entries) {
    auto name = platform::to_utf8_strict(entry.name);
    // While `newest` is empty a match is taken even with a time of 0; after that only a strictly
    // later one replaces it, so times 5, 9, 9 keep the second entry.
    if (!name || !is_package_name(*name) || (newest && entry.last_write <= newest_time)) continue;
    newest = std::move(name);
    newest_time = entry.last_write;
  }
  return newest;
}

Result<std::optional<std::string>> scan_for_existing_package(const std::filesystem::path& save_location,
                                                             const std::vector<InstalledSoftware>& installed) {
  VKT_TRY_ASSIGN(const auto entries, platform::list_directory(save_location));
  for (const auto& entry : entries) {
    auto name = platform::to_utf8_strict(entry.name);
    // Unlike in the desktop search, a folder named like a package does not count here.
    if (!name || !is_package_name(*name) || !platform::is_file(entry.path)) continue;
    bool related = false;
    for (const auto& software : installed)
      related = related || name->find(software.key) != std::string::npos ||
                name->find(software.version) != std::string::npos;
    log_info((related ? "发现可能相关的日志包: " : "发现VKT日志包: ") + *name);
    return name;
  }
  return std::nullopt;
}

}  // namespace vkt
