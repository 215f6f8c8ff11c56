#pragma once
// The native window loop: creates the window and its OpenGL context, sets up the GUI library,
// lets the creator build the application, then draws frames until the window is closed.
#include <functional>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "app/run_indicator.h"
#include "app/ui/font_set.h"
#include "app/ui/window_app.h"
#include "app/window_settings.h"
#include "platform/error.h"

namespace vkt::shell {

struct ShellCreation {
  std::optional<Theme> system_theme;
  FontSet& fonts;
  DesktopShell& desktop;  // the taskbar button and Explorer, for the window
  // Wakes the window's loop for a frame; callable from any thread.
  std::function<void()> wake;
};

using AppCreator = std::function<std::unique_ptr<WindowApp>(ShellCreation&)>;

// Returns when the window has been closed, or with the error that kept it from opening.
Result<void> run_native(const WindowSettings& settings, int screen_width, int screen_height, const AppCreator& create);

}  // namespace vkt::shell
