#include "collector/installed_software.h"

#include "collector/console_log.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace vkt {
namespace {

constexpr std::wstring_view uninstall_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The whole DisplayName must be the name, ignoring letter case; the name is taken literally.
bool is_same_name(std::string_view a, std::string_view b) {
  const std::wstring wa = platform::to_utf16(a), wb = platform::to_utf16(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

// The version of the installed software with this display name, nothing when not installed.
Result<std::optional<std::string>> find_version(std::string_view display_name) {
  VKT_TRY_ASSIGN(const auto uninstall, platform::RegistryKey::open(HKEY_LOCAL_MACHINE, uninstall_key));
  for (const auto& subkey : uninstall.subkeys()) {
    if (!platform::is_valid_utf16(subkey)) continue;
    VKT_TRY_ASSIGN(const auto entry, uninstall.open_subkey(subkey));
    const auto name = entry.read_string(L"DisplayName");
    if (!name || !is_same_name(*name, display_name)) continue;
    return entry.read_string(L"DisplayVersion").value_or("unknown");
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
  VKT_TRY_ASSIGN(const auto software, platform::RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE"));
  const std::string wanted = platform::to_lower(name);
  for (const auto& subkey : software.subkeys()) {
    if (!platform::is_valid_utf16(subkey)) continue;
    VKT_TRY_ASSIGN(const auto product, software.open_subkey(subkey));
    auto location = product.read_expanded_string(L"InstallLocation");
    if (!location) continue;
    location = clean_install_location(*location);
    if (platform::to_lower(*location).find(wanted) == std::string::npos) continue;
    return location;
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
