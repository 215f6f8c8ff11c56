/*
 * Registers the window class and builds the hidden window with a current OpenGL context.
 * create_native_window keeps a fixed order, since the later steps build on the earlier ones:
 * window, device context, pixel format, context, version check, swap interval. A failure up to the
 * version check returns an error, and the handles taken so far are released by their owners.
 */
#include "app/shell/native_window.h"

#include <GL/gl.h>

#include <cstdio>

#include "platform/optional_api.h"
#include "platform/utf.h"

namespace vkt::shell {
namespace {

constexpr wchar_t class_name[] = L"VKTToolsWindow";

// The failure with the system's reason, when the system gave one.
Error with_context(const char* what, Error error) { return Error{std::string(what) + ": " + error.text}; }
Error failure(const char* what) {
  // Read first, since a later call can overwrite the thread's last error. Zero leaves only `what`
  // as the text.
  const DWORD code = GetLastError();
  return code ? with_context(what, os_error(code)) : Error{what};
}

Result<void> set_pixel_format(HDC dc, bool transparent) {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 24;
  wanted.cAlphaBits = transparent ? 8 : 0;
  wanted.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &wanted);
  if (format == 0) return fail(failure("no suitable OpenGL pixel format"));
  // A window's pixel format can be set only once, and it must be in place before wglCreateContext.
  if (!SetPixelFormat(dc, format, &wanted)) return fail(failure("cannot set the OpenGL pixel format"));
  return {};
}

// The drawing needs OpenGL 3.0 (vertex arrays, GLSL 1.30); Windows' own software renderer
// without a graphics driver offers only 1.1.
Result<void> check_opengl_version() {
  // glGetString gives null when no context is current, so this has to run after wglMakeCurrent.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return fail("the OpenGL driver reports no version");
  int major = 0, minor = 0;
  // Only the leading numbers are read: "4.6.0" gives 4 and 6 and passes, while "1.1.0" is refused
  // because its major number is below 3.
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3)
    return fail(std::string("OpenGL 3.0 or later is needed, the driver offers ") + version);
  return {};
}

void set_swap_interval(int interval) {
  using SwapInterval = BOOL(WINAPI*)(int);
  // Null where the driver lacks the extension; the interval then stays as it is. The lookup too
  // needs a current context.
  if (const auto swap_interval =
          reinterpret_cast<SwapInterval>(reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT"))))
    swap_interval(interval);
}

}  // namespace

Result<WindowClass> WindowClass::register_class(WNDPROC procedure, UINT dpi) {
  WindowIcons icons = load_window_icons(GetModuleHandleW(nullptr), dpi);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icons.large.get();
  wc.hIconSm = icons.small.get();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = class_name;
  const ATOM atom = RegisterClassExW(&wc);
  if (!atom) return fail(failure("cannot register the window class"));
  // The class only refers to the icon handles, so the object that unregisters it owns them as
  // well.
  return WindowClass(atom, std::move(icons));
}

WindowClass::~WindowClass() {
  // The atom is 0 in a moved-from object, so the class is unregistered once.
  if (atom_) UnregisterClassW(name(), GetModuleHandleW(nullptr));
}

SIZE outer_size_for(int inner_width, int inner_height, UINT dpi) {
  RECT rect{0, 0, inner_width, inner_height};
  const auto adjust = platform::optional_api::adjust_window_rect_ex_for_dpi();
  if (!adjust || !adjust(&rect, fixed_window_style, FALSE, 0, dpi))
    AdjustWindowRectEx(&rect, fixed_window_style, FALSE, 0);
  // The rectangle grows outwards on both sides: if 0 to 800 becomes -8 to 808, the outer width is
  // 816.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

Result<NativeWindow> create_native_window(const WindowClass& window_class, const WindowSettings& settings,
                                          const WindowPlacement& placement, UINT dpi, void* user_data) {
  const SIZE outer = outer_size_for(placement.inner_width, placement.inner_height, dpi);
  const std::wstring title = platform::to_utf16(settings.title);
  platform::unique_hwnd window(CreateWindowExW(0, window_class.name(), title.c_str(), fixed_window_style, placement.x,
                                     placement.y, outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr),
                                     user_data));
  if (!window) return fail(failure("cannot create the window"));

  HDC dc = GetDC(window.get());
  if (!dc) return fail(failure("cannot get the window's device context"));
  platform::unique_window_dc window_dc({window.get(), dc});
  VKT_TRY(set_pixel_format(dc, settings.transparent));

  platform::unique_hglrc context(wglCreateContext(dc));
  if (!context) return fail(failure("cannot create the OpenGL context"));
  if (!wglMakeCurrent(dc, context.get()))
    return fail(failure("cannot make the OpenGL context current"));
  VKT_TRY(check_opengl_version());
  set_swap_interval(1);
  return NativeWindow{std::move(window), std::move(window_dc), std::move(context)};
}

}  // namespace vkt::shell
