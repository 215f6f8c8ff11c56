#pragma once
// The program's own icon for its window: title bar, Alt+Tab and taskbar, drawn from the icon
// resource at the sizes the display's DPI asks for rather than scaled from another size.
#include <windows.h>

#include "platform/unique_handle.h"

namespace vkt::shell {

// The resource number of the application icon in VKTTools.rc.
inline constexpr WORD application_icon_id = 1;

struct WindowIcons {
  platform::unique_hicon large;  // title bar and Alt+Tab: 32 × 32 at 96 DPI
  platform::unique_hicon small;  // caption and taskbar: 16 × 16 at 96 DPI
};

// The icon of `module` at both sizes for `dpi`; empty icons where the module has none.
WindowIcons load_window_icons(HINSTANCE module, UINT dpi);

}  // namespace vkt::shell
