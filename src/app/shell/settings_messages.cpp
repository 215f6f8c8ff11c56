#include "app/shell/settings_messages.h"

#include <cwchar>

namespace vkt::shell {

bool note_settings_message(SettingsChanges& changes, UINT message, WPARAM wparam, LPARAM lparam,
                           const std::function<void()>& wake) {
  switch (message) {
    case WM_SETTINGCHANGE:
      if (lparam && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0)
        changes.theme_changed = true;
      // High contrast switched on or off comes as a settings change of its own.
      changes.colours_changed = true;
      break;
    case WM_SYSCOLORCHANGE:
      changes.colours_changed = true;
      break;
    case WM_DPICHANGED:
      changes.new_dpi = HIWORD(wparam);
      break;
    default:
      return false;
  }
  if (wake) wake();
  return true;
}

}  // namespace vkt::shell
