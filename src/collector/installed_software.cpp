#include "collector/installed_software.h"

#include "collector/console_log.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace vkt {
namespace {

constexpr std::wstring_view uninstall_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The process's own view first: where both have a match, the 64-bit one wins.
constexpr platform::RegistryView views[] = {platform::RegistryView::native, platform::RegistryView::wow64_32};

// The whole DisplayName must be the name, ignoring letter case; the name is taken literally.
bool is_same_name(std::string_view a, std::string_view b) {
  const std::wstring wa = platform::to_utf16(a), wb = platform::to_utf16(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

std::string key_name(std::wstring_view path, platform::RegistryView view) {
  return "HKEY_LOCAL_MACHINE\\" + platform::to_utf8(path) +
         (view == platform::RegistryView::wow64_32 ? " (32-bit view)" : "");
}

// A key that the lookups list under: in the 32-bit view, a key that is not there (a 32-bit
// Windows, a machine where no 32-bit program registered itself) is nothing to look through.
Result<std::optional<platform::RegistryKey>> open_listed_key(std::wstring_view path, platform::RegistryView view) {
  auto key = platform::RegistryKey::open(HKEY_LOCAL_MACHINE, path, view);
  if (key) return std::optional(std::move(*key));
  if (view == platform::RegistryView::wow64_32 && key.error().os_code == ERROR_FILE_NOT_FOUND) return std::nullopt;
  return fail(key.error());
}

// One product's key below `parent`. Security software keeps its own key closed to everyone
// else (error 5), and an uninstaller may delete its key between the listing and the open
// (error 2): such a key is skipped with a warning, the others are still read.
Result<std::optional<platform::RegistryKey>> open_product_key(const platform::RegistryKey& parent,
                                                              std::wstring_view parent_path, const std::wstring& name) {
  auto key = parent.open_subkey(name);
  if (key) return std::optional(std::move(*key));
  const auto code = key.error().os_code;
  if (code != ERROR_ACCESS_DENIED && code != ERROR_FILE_NOT_FOUND) return fail(key.error());
  log_warning("Skipped the registry key " + key_name(std::wstring(parent_path) + L"\\" + name, parent.view()) +
              (code == ERROR_FILE_NOT_FOUND ? ", which was deleted while the keys were read: "
                                            : ", which cannot be opened for reading: ") +
              key.error().text);
  return std::nullopt;
}

// The version of the installed software with this display name in one view, nothing when not
// installed there.
Result<std::optional<std::string>> find_version_in(std::string_view display_name, platform::RegistryView view) {
  VKT_TRY_ASSIGN(const auto uninstall, open_listed_key(uninstall_key, view));
  if (!uninstall) return std::nullopt;
  for (const auto& subkey : uninstall->subkeys()) {
    if (!platform::is_valid_utf16(subkey)) continue;
    VKT_TRY_ASSIGN(const auto entry, open_product_key(*uninstall, uninstall_key, subkey));
    if (!entry) continue;
    const auto name = entry->read_string(L"DisplayName");
    if (!name || !is_same_name(*name, display_name)) continue;
    return entry->read_string(L"DisplayVersion").value_or("unknown");
  }
  return std::nullopt;
}

Result<std::optional<std::string>> find_version(std::string_view display_name) {
  for (const auto view : views) {
    VKT_TRY_ASSIGN(auto version, find_version_in(display_name, view));
    if (version) return version;
  }
  return std::nullopt;
}

Result<std::optional<std::string>> look_up_install_location_in(std::string_view name, platform::RegistryView view) {
  VKT_TRY_ASSIGN(const auto software, open_listed_key(L"SOFTWARE", view));
  if (!software) return std::nullopt;
  const std::string wanted = platform::to_lower(name);
  for (const auto& subkey : software->subkeys()) {
    if (!platform::is_valid_utf16(subkey)) continue;
    VKT_TRY_ASSIGN(const auto product, open_product_key(*software, L"SOFTWARE", subkey));
    if (!product) continue;
    auto location = product->read_expanded_string(L"InstallLocation");
    if (!location) continue;
    location = clean_install_location(*location);
    if (platform::to_lower(*location).find(wanted) == std::string::npos) continue;
    return location;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<InstalledSoftware>> check_installed_software(const TargetTable& targets) {
  std::vector<InstalledSoftware> installed;
  for (const auto& [key, target] : targets) {
    VKT_TRY_ASSIGN(auto version, find_version(target.display_name));
    if (!version) {
      log_info("Software " + key + " is not installed");
      continue;
    }
    VKT_TRY_ASSIGN(const auto location, find_install_location(key));
    if (!location) {
      log_warning("Software " + key + " is installed but location not found");
      continue;
    }
    installed.push_back({key, std::move(*version)});
  }
  return installed;
}

Result<std::optional<std::string>> look_up_install_location(std::string_view name) {
  for (const auto view : views) {
    VKT_TRY_ASSIGN(auto location, look_up_install_location_in(name, view));
    if (location) return location;
  }
  return std::nullopt;
}

Result<std::optional<std::string>> find_install_location(std::string_view name) {
  VKT_TRY_ASSIGN(auto location, look_up_install_location(name));
  if (location)
    log_info("Found install location for " + std::string(name) + ": " + *location);
  else
    log_warning("Install location not found for " + std::string(name));
  return location;
}

std::string clean_install_location(std::string_view stored) {
  const auto trim = [&](std::string_view characters) {
    const size_t first = stored.find_first_not_of(characters);
    if (first == std::string_view::npos) return std::string_view();
    return stored.substr(first, stored.find_last_not_of(characters) - first + 1);
  };
  stored = trim("\"");
  // "C:\" stays: "C:" alone would mean the current folder of drive C.
  while (stored.size() > 1 && (stored.back() == '\\' || stored.back() == '/') &&
         !(stored.size() == 3 && stored[1] == ':'))
    stored.remove_suffix(1);
  return std::string(stored);
}

}  // namespace vkt
