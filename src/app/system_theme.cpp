/*
 * Turns the registry's light-or-dark setting into a Theme; a key that cannot be opened and an
 * absent value both come out as nullopt, one "unknown" case for callers.
 */
#include "app/system_theme.h"

#include "platform/registry.h"

namespace vkt {

std::optional<Theme> theme_from_setting(std::optional<DWORD> apps_use_light_theme) {
  if (!apps_use_light_theme) return std::nullopt;
  return *apps_use_light_theme == 0 ? Theme::dark : Theme::light;
}

std::optional<Theme> read_system_theme(HKEY root) {
  auto key = platform::RegistryKey::open(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
  if (!key) return std::nullopt;
  return theme_from_setting(key->read_dword(L"AppsUseLightTheme"));
}

}  // namespace vkt
