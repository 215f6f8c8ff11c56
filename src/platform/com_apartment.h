#pragma once
// COM on the calling thread for as long as the owner lives: a single-threaded apartment, as
// the shell's dialogs and the taskbar need. A thread that already joined COM in another mode
// keeps it; the owner then leaves nothing to undo.
#include <windows.h>

namespace vkt::platform {

class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool joined_ = false;
};

}  // namespace vkt::platform
