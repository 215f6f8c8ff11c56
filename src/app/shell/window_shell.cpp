#include "app/shell/window_shell.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "app/frame_pacer.h"
#include "app/shell/client_accessible.h"
#include "app/shell/dpi.h"
#include "app/shell/native_window.h"
#include "app/shell/settings_messages.h"
#include "app/shell/window_icon.h"
#include "app/shell/windows_desktop_shell.h"
#include "app/system_theme.h"

// The backend's message handler is declared by hand, as its header asks.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace vkt::shell {
namespace {

// What the window procedure learns between frames.
struct WindowEvents {
  SettingsChanges settings;
  KeyPresses keys;
  // Wakes the loop for a frame; set once the window exists.
  std::function<void()> wake;
  // What screen readers are shown of the window; made once the window exists.
  std::shared_ptr<AccessibleSource> accessible;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* events = reinterpret_cast<WindowEvents*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam)) return 1;
  if (events) {
    events->keys |= key_press_from_message(message, wparam, lparam);
    note_settings_message(events->settings, message, wparam, lparam, events->wake);
  }
  switch (message) {
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETOBJECT:
      if (events)
        if (const LRESULT answer = answer_get_object(events->accessible, wparam, lparam)) return answer;
      break;
    case WM_DESTROY:
      if (events && events->accessible) events->accessible->disconnect();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int mouse_button(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      return 2;
    default:
      return -1;
  }
}
bool is_button_up(UINT message) {
  return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}

struct Pumped {
  bool closed = false;   // the window has been closed
  bool handled = false;  // at least one message was handled
};

// Handles the waiting messages. The GUI library sees the buttons only as held or not once per
// frame, so a release that follows a press within the same frame waits for the next frame: a
// quick click is never lost.
Pumped pump_messages() {
  Pumped pumped;
  bool pressed[3] = {};
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    const int button = mouse_button(msg.message);
    if (button >= 0 && is_button_up(msg.message) && pressed[button]) break;
    if (!PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE) &&
        !PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      break;
    if (msg.message == WM_QUIT) return {.closed = true, .handled = true};
    if (const int removed = mouse_button(msg.message); removed >= 0 && !is_button_up(msg.message))
      pressed[removed] = true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    pumped.handled = true;
  }
  return pumped;
}

// A frame is drawn only when something may have changed what it shows: a message (input, a
// resize, a colour or DPI change, a repaint, a progress event's wake-up). The GUI library
// settles hover and press states over the next frames, so a few follow each change; then the
// loop sleeps until the next message.
class RedrawDemand {
 public:
  void something_happened() { owed_ = settle_frames; }
  bool wants_frame() const { return owed_ > 0; }
  void frame_drawn() { owed_ = owed_ > 0 ? owed_ - 1 : 0; }

 private:
  static constexpr int settle_frames = 3;
  int owed_ = settle_frames;  // the first frames, before any message
};

// The GUI library's context and backends, shut down in reverse order.
class GuiLibrary {
 public:
  GuiLibrary() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no window state is stored between runs
    io.LogFilename = nullptr;
  }
  GuiLibrary(const GuiLibrary&) = delete;
  GuiLibrary& operator=(const GuiLibrary&) = delete;
  ~GuiLibrary() {
    if (opengl_) ImGui_ImplOpenGL3_Shutdown();
    if (win32_) ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
  }

  Result<void> attach(HWND window) {
    win32_ = ImGui_ImplWin32_Init(window);
    if (!win32_) return fail("the GUI library cannot use the window");
    opengl_ = ImGui_ImplOpenGL3_Init();
    if (!opengl_) return fail("the GUI library cannot use the OpenGL driver");
    return {};
  }

 private:
  bool win32_ = false;
  bool opengl_ = false;
};

void rebuild_fonts(FontSet& fonts) {
  fonts.build(*ImGui::GetIO().Fonts);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

SIZE client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The window's size limits make every request end at the fixed inner size.
void apply_size_request(HWND window, const WindowSettings& settings, float scale, UINT dpi, ImVec2 requested) {
  const int fixed_width = static_cast<int>(settings.inner_width * scale + 0.5f);
  const int fixed_height = static_cast<int>(settings.inner_height * scale + 0.5f);
  const int width = std::clamp(static_cast<int>(requested.x + 0.5f), fixed_width, fixed_width);
  const int height = std::clamp(static_cast<int>(requested.y + 0.5f), fixed_height, fixed_height);
  const SIZE current = client_size(window);
  if (current.cx == width && current.cy == height) return;
  const SIZE outer = outer_size_for(width, height, dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool cursor_in_client_area(HWND window) {
  POINT cursor{};
  RECT client{};
  return GetCursorPos(&cursor) && ScreenToClient(window, &cursor) && GetClientRect(window, &client) &&
         PtInRect(&client, cursor);
}

void wait_for_next_frame(FramePacer& pacer) {
  const auto wait = pacer.wait_after_present(FramePacer::Clock::now());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  // Input ends the wait early, so the window still answers at once.
  if (ms > 0) MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace

Result<void> run_native(const WindowSettings& settings, int screen_width, int screen_height, const AppCreator& create) {
  UINT dpi = primary_monitor_dpi();
  VKT_TRY_ASSIGN(const auto window_class, WindowClass::register_class(window_procedure, dpi));

  float scale = scale_for_dpi(dpi);
  WindowEvents events;
  VKT_TRY_ASSIGN(auto native,
                 create_native_window(window_class, settings,
                                      initial_placement(settings, screen_width, screen_height, scale), dpi, &events));
  HWND window = native.window.get();
  if (const UINT actual = window_dpi(window); actual != dpi) {
    dpi = actual;
    scale = scale_for_dpi(dpi);
    const SIZE outer = outer_size_for(static_cast<int>(settings.inner_width * scale + 0.5f),
                                      static_cast<int>(settings.inner_height * scale + 0.5f), dpi);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (settings.transparent) ImGui_ImplWin32_EnableAlphaCompositing(window);

  GuiLibrary gui;
  VKT_TRY(gui.attach(window));
  FontSet fonts(system_fonts_for);
  std::optional<Theme> theme = read_system_theme();
  std::optional<SystemColours> high_contrast = read_high_contrast();
  WindowsDesktopShell desktop(window);
  // Another thread's news (a progress event) reaches the sleeping loop as a message.
  const auto wake = [window] { PostMessageW(window, WM_NULL, 0, 0); };
  events.wake = wake;
  events.accessible = std::make_shared<AccessibleSource>(window, wake);
  ShellCreation creation{theme, fonts, desktop, wake};
  std::unique_ptr<WindowApp> app = create(creation);

  fonts.set_scale(scale);
  fonts.build(*ImGui::GetIO().Fonts);
  ImGui_ImplOpenGL3_CreateDeviceObjects();

  // The window's own icons once the DPI has changed; the class's (made for the first DPI) until then.
  WindowIcons dpi_icons;
  FramePacer pacer;
  RedrawDemand redraw;
  bool shown = false;
  bool cursor_inside = false;
  for (;;) {
    const Pumped pumped = pump_messages();
    if (pumped.closed) break;
    // The cursor leaving the window changes what is hovered, and its leave message may come late
    // (Wine sends it on a timer): while it is over the window, the loop looks ten times a second.
    const bool inside = cursor_in_client_area(window);
    if (pumped.handled || inside != cursor_inside) redraw.something_happened();
    cursor_inside = inside;
    // Minimised, nothing shows; otherwise only a change is worth a frame.
    if (shown && (!redraw.wants_frame() || IsIconic(window))) {
      MsgWaitForMultipleObjectsEx(0, nullptr, cursor_inside ? 100 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    redraw.frame_drawn();
    if (std::exchange(events.settings.theme_changed, false)) theme = read_system_theme();
    if (std::exchange(events.settings.colours_changed, false)) high_contrast = read_high_contrast();
    if (events.settings.new_dpi) {
      dpi = *std::exchange(events.settings.new_dpi, std::nullopt);
      scale = scale_for_dpi(dpi);
      fonts.set_scale(scale);
      // The new icons are in place before the old ones go.
      WindowIcons icons = load_window_icons(GetModuleHandleW(nullptr), dpi);
      SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.large.get()));
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small.get()));
      dpi_icons = std::move(icons);
    }

    ShellFrame frame{.system_theme = theme,
                     .scale = scale,
                     .fonts = &fonts,
                     .keys = std::exchange(events.keys, {}),
                     .actions = events.accessible->take_actions(),
                     .high_contrast = high_contrast,
                     .requested_inner_size = std::nullopt};
    app->before_frame(frame);
    if (fonts.stale()) rebuild_fonts(fonts);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    app->update(frame);
    ImGui::Render();
    events.accessible->publish(app->accessible_view());

    const SIZE size = client_size(window);
    glViewport(0, 0, size.cx, size.cy);
    glClearColor(settings.clear_colour[0], settings.clear_colour[1], settings.clear_colour[2],
                 settings.clear_colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(native.device_context());

    if (!shown) {
      // Shown only now, so the first thing on screen is a painted frame.
      ShowWindow(window, SW_SHOWNORMAL);
      shown = true;
    }
    if (frame.requested_inner_size) apply_size_request(window, settings, scale, dpi, *frame.requested_inner_size);
    wait_for_next_frame(pacer);
  }
  // The window is gone already; nothing may use it any more.
  events.accessible->disconnect();
  native.window.release();
  return {};
}

}  // namespace vkt::shell
