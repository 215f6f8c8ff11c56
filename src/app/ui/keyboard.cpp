/*
 * Turns single key-down messages into sets of presses, which |= merges so that several messages
 * can count together.
 */
#include "app/ui/keyboard.h"

#include <windows.h>

namespace vkt {

KeyPresses& KeyPresses::operator|=(const KeyPresses& other) {
  enter = enter || other.enter;
  space = space || other.space;
  escape = escape || other.escape;
  tab = tab || other.tab;
  copy = copy || other.copy;
  return *this;
}

KeyPresses key_press_from_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Bit 30: the key was already down (auto-repeat).
  if (message != WM_KEYDOWN || (lparam & (1 << 30))) return {};
  // The high bit means the key is down. The 'C' below is a virtual-key code, so Shift makes no
  // difference.
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  return {wparam == VK_RETURN, wparam == VK_SPACE, wparam == VK_ESCAPE, wparam == VK_TAB, control && wparam == 'C'};
}

}  // namespace vkt
