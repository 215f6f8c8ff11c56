#pragma once
// The theme Windows asks applications to use: the personalisation setting AppsUseLightTheme.
#include <windows.h>

#include <optional>

#include "app/app_state.h"

namespace vkt {

// 0 means dark, any other number light; nothing when the setting is absent.
std::optional<Theme> theme_from_setting(std::optional<DWORD> apps_use_light_theme);

// Reads the setting below `root` (the current user's hive in the product).
std::optional<Theme> read_system_theme(HKEY root = HKEY_CURRENT_USER);

}  // namespace vkt
