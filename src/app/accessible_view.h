#pragma once
// What the window offers a screen reader: its parts as a flat list of children of the client
// area, each with a role, a name, a value and a state, where it lies, and what its default
// action does. Built with every frame from what the frame drew; the Windows side serves it
// through Active Accessibility and announces the changes between two frames.
#include <optional>
#include <string>
#include <vector>

namespace vkt {

enum class AccessibleRole { static_text, progress_bar, push_button, link };

// What a part's default action asks the window to do; done in the next frame, as a click is.
enum class AccessibleAction { none, collect, confirm, cancel, show_in_folder };

// A rectangle of the client area, in pixels.
struct ClientRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  friend bool operator==(const ClientRect&, const ClientRect&) = default;
};

struct AccessibleItem {
  AccessibleRole role = AccessibleRole::static_text;
  std::string name = {};
  std::string value = {};
  std::string description = {};
  ClientRect bounds = {};
  bool focusable = false;
  bool focused = false;      // has the window's keyboard focus (while the window has it)
  bool unavailable = false;  // shown as disabled, and its action refused
  bool hidden = false;
  AccessibleAction action = AccessibleAction::none;
  friend bool operator==(const AccessibleItem&, const AccessibleItem&) = default;
};

struct AccessibleView {
  std::string name;  // of the client area: the window's title, or the dialog's
  std::vector<AccessibleItem> items;
  friend bool operator==(const AccessibleView&, const AccessibleView&) = default;
};

// The events a screen reader is told of; `child` 0 is the client area, items count from 1.
enum class AccessibleEvent { name_changed, value_changed, state_changed, focus, reorder };
struct AccessibleChange {
  AccessibleEvent event;
  int child = 0;
  friend bool operator==(const AccessibleChange&, const AccessibleChange&) = default;
};

// What changed from one frame's view to the next. Other children (the dialog in place of the
// panel) are one reorder of the client area; the focus is announced when it moved, also into a
// new set of children.
std::vector<AccessibleChange> accessible_changes(const AccessibleView& before, const AccessibleView& after);

// The child id (from 1) of the focused item, if any.
std::optional<int> focused_child(const AccessibleView& view);

}  // namespace vkt
