/*
 * Tries the newer per-monitor DPI functions, reached through optional_api, and falls back to older
 * calls when one is absent or fails.
 */
#include "app/shell/dpi.h"

#include "platform/optional_api.h"

namespace vkt::shell {

void enable_dpi_awareness() {
  const auto set_awareness = platform::optional_api::set_process_dpi_awareness();
  if (set_awareness && set_awareness(PROCESS_PER_MONITOR_DPI_AWARE) == S_OK) return;
  SetProcessDPIAware();
}

namespace {

UINT screen_dc_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  // Without a usable answer the result is 96, so a scale computed from it is 1.
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT primary_monitor_dpi() {
  const auto get_dpi = platform::optional_api::get_dpi_for_monitor();
  UINT x = 0, y = 0;
  if (get_dpi && get_dpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &x, &y) == S_OK && x)
    return x;
  return screen_dc_dpi();
}

UINT window_dpi(HWND window) {
  const auto get_dpi = platform::optional_api::get_dpi_for_window();
  // GetDpiForWindow gives 0 for an invalid window; that too goes on to the fallback.
  if (get_dpi)
    if (const UINT dpi = get_dpi(window)) return dpi;
  return screen_dc_dpi();
}

}  // namespace vkt::shell
