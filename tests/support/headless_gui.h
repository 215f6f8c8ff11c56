#pragma once
// Runs the window's frames through the GUI library without a window or a renderer: the fonts
// are built from the embedded font, the draw lists are produced and can be inspected, and the
// mouse is moved and pressed by hand.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <set>

#include "app/ui/font_set.h"
#include "app/ui/widgets.h"
#include "app/ui/window_app.h"

namespace vkt::test {

class HeadlessGui {
 public:
  explicit HeadlessGui(ImVec2 display = {350.0f, 220.0f}, FallbackFonts fallback = system_fonts_for);
  ~HeadlessGui();
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  FontSet& fonts() { return fonts_; }
  int atlas_builds() const { return builds_; }

  // One frame as the shell runs it; returns the shell's frame handle after the frame.
  ShellFrame frame(WindowApp& app, std::optional<Theme> theme = std::nullopt, float scale = 1.0f);
  // Moves the mouse to the point, presses and releases the left button: three frames.
  void click(WindowApp& app, ImVec2 point, std::optional<Theme> theme = std::nullopt);
  // The system colours the frames report as Windows' high contrast; nothing: off.
  void set_high_contrast(std::optional<SystemColours> colours) { high_contrast_ = colours; }
  // Presses the key (a Windows virtual-key code) between two frames, as the window's messages
  // report it: two frames.
  void press(WindowApp& app, unsigned virtual_key);
  // The window's key-down message of the key with `lparam` as Windows fills it (repeat count,
  // scan code, bit 30 set while the key was already down), then two frames.
  void key_down(WindowApp& app, unsigned virtual_key, std::intptr_t lparam);
  // Ctrl+C between two frames: two frames.
  void press_copy(WindowApp& app);
  // A screen reader's default action between two frames: two frames.
  void act(WindowApp& app, AccessibleAction action);

  // Colours of the vertices drawn inside the box in the last frame.
  std::set<ImU32> colours_in(Box box) const;
  // The smallest box around the vertices of that colour inside the box; nothing if none.
  std::optional<Box> extent_of(ImU32 colour, Box box) const;

 private:
  ImGuiContext* context_;
  FontSet fonts_;
  int builds_ = 0;
  KeyPresses pending_keys_;
  std::vector<AccessibleAction> pending_actions_;
  std::optional<SystemColours> high_contrast_;
};

inline ImVec2 centre(Box box) { return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f}; }

}  // namespace vkt::test
