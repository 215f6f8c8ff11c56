#pragma once
// The native window with its OpenGL context: a fixed-size, non-resizable top-level window whose
// pixel format has an alpha channel, hidden until the first frame has been drawn.
#include <windows.h>

#include <string>

#include "app/shell/window_icon.h"
#include "app/window_settings.h"
#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::shell {

// The registered window class, unregistered when it goes out of scope.
class WindowClass {
 public:
  // The class carries the program's icon at the sizes for `dpi`.
  static Result<WindowClass> register_class(WNDPROC procedure, UINT dpi);
  WindowClass(WindowClass&& other) noexcept
      : atom_(std::exchange(other.atom_, 0)), icons_(std::move(other.icons_)) {}
  WindowClass& operator=(WindowClass&&) = delete;
  ~WindowClass();
  const wchar_t* name() const { return reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(atom_)); }

 private:
  WindowClass(ATOM atom, WindowIcons icons) : atom_(atom), icons_(std::move(icons)) {}
  ATOM atom_ = 0;
  WindowIcons icons_;  // destroyed after the class is unregistered
};

// Window styles of a window the user can move and minimise but not resize or maximise.
constexpr DWORD fixed_window_style = WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);

// The outer window size for an inner size in pixels, at the given DPI.
SIZE outer_size_for(int inner_width, int inner_height, UINT dpi);

// Members close in reverse: the context, then the device context (the class has its own, kept
// for the window's whole life), then the window.
struct NativeWindow {
  platform::unique_hwnd window;
  platform::unique_window_dc dc;
  platform::unique_hglrc context;
  HDC device_context() const { return dc.get().dc; }
};

// Creates the (hidden) window at the placement, its pixel format and a current OpenGL context
// with a swap interval of 1. `user_data` is handed to the window procedure with WM_NCCREATE.
Result<NativeWindow> create_native_window(const WindowClass& window_class, const WindowSettings& settings,
                                          const WindowPlacement& placement, UINT dpi, void* user_data);

}  // namespace vkt::shell
