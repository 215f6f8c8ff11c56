#pragma once
// What the system's settings messages change for the window loop: the light or dark theme, the
// colours (high contrast comes as a settings change too) and the DPI. These messages are sent,
// not posted: the loop's PeekMessage runs the window procedure for them inside its own call and
// reports no message, and a DPI change that shrinks the window asks for no repaint. Without a
// wake of its own the loop would sleep on, showing the old frame, until the next input.
#include <windows.h>

#include <functional>
#include <optional>

namespace vkt::shell {

struct SettingsChanges {
  bool theme_changed = false;
  bool colours_changed = false;
  std::optional<UINT> new_dpi;
};

// Notes what `message` changes and wakes the loop for a frame; false for any other message.
bool note_settings_message(SettingsChanges& changes, UINT message, WPARAM wparam, LPARAM lparam,
                           const std::function<void()>& wake);

}  // namespace vkt::shell
