/*
 * Loads the application icon twice, each time at the pixel size its use needs.
 */
#include "app/shell/window_icon.h"

namespace vkt::shell {
namespace {

platform::unique_hicon load_icon(HINSTANCE module, int points, UINT dpi) {
  // At 144 DPI, 32 becomes 32 * 144 / 96 = 48 pixels.
  const int pixels = MulDiv(points, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  return platform::unique_hicon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, pixels, pixels, LR_DEFAULTCOLOR)));
}

}  // namespace

WindowIcons load_window_icons(HINSTANCE module, UINT dpi) {
  return {load_icon(module, 32, dpi), load_icon(module, 16, dpi)};
}

}  // namespace vkt::shell
