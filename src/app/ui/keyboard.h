#pragma once
// The keys the window's buttons answer to, as pressed since the last frame. Taken from the
// window's key-down messages, not from a key state polled once a frame: a key pressed and let go
// between two frames still counts; held keys do not repeat.
#include <cstdint>

namespace vkt {

struct KeyPresses {
  bool enter = false;
  bool space = false;
  bool escape = false;
  bool tab = false;
  bool copy = false;  // Ctrl+C
  bool any() const { return enter || space || escape || tab || copy; }
  KeyPresses& operator|=(const KeyPresses& other);
};

// The press a window message reports: WM_KEYDOWN of Enter, Space, Escape, Tab or C with Ctrl held
// (as it was when the message was sent), not repeated.
KeyPresses key_press_from_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace vkt
