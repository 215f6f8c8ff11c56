#pragma once
// Display scaling: per-monitor DPI awareness for the process, and the DPI to lay the window out at.
#include <windows.h>

namespace vkt::shell {

// Per-monitor awareness (SetProcessDpiAwareness(2)); where that does not succeed, the older
// system-wide awareness (SetProcessDPIAware), whose result does not matter.
void enable_dpi_awareness();

// The DPI of the primary monitor, where the window opens.
UINT primary_monitor_dpi();
// The DPI of the monitor the window is on.
UINT window_dpi(HWND window);

inline float scale_for_dpi(UINT dpi) { return static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI; }

}  // namespace vkt::shell
