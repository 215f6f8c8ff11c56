#pragma once
// What the window shell drives once per frame, and what it offers the application in return.
#include <imgui.h>

#include <optional>
#include <vector>

#include "app/accessible_view.h"
#include "app/app_state.h"
#include "app/high_contrast.h"
#include "app/ui/font_set.h"
#include "app/ui/keyboard.h"

namespace vkt {

// The shell's per-frame handle.
struct ShellFrame {
  std::optional<Theme> system_theme;  // as Windows reports it; nothing when it reports none
  float scale = 1.0f;                 // pixels per point
  FontSet* fonts = nullptr;
  KeyPresses keys;  // pressed since the last frame
  // Default actions a screen reader asked for since the last frame, in order.
  std::vector<AccessibleAction> actions = {};
  // The system colours while Windows' high contrast is on.
  std::optional<SystemColours> high_contrast = std::nullopt;
  // Set by the frame: the inner size its content asks for, in pixels.
  std::optional<ImVec2> requested_inner_size;
};

class WindowApp {
 public:
  virtual ~WindowApp() = default;
  // Before the GUI library's frame begins: everything that decides which characters the frame
  // will draw, so that the font atlas can grow before anything is drawn with it.
  virtual void before_frame(ShellFrame& shell) = 0;
  // Inside the GUI library's frame: the drawing.
  virtual void update(ShellFrame& shell) = 0;
  // What the last frame showed, as a screen reader reads it.
  virtual const AccessibleView& accessible_view() const = 0;
};

}  // namespace vkt
