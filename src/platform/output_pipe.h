#pragma once
// One output of a started program: a named pipe, because only those can be read overlapped. Its
// reads complete at an I/O completion port on which the runner also hears the program's job, so
// that one wait covers both outputs, the end of the programs and the time limit. Reads go on until
// the pipe has no writer left or the runner gives up.
#include <windows.h>

#include <array>
#include <string>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

class OutputPipe {
 public:
  OutputPipe() = default;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() { give_up(); }

  // Creates the pipe, whose reads `port` reports under `key`, and returns its writing end,
  // inheritable, for the program.
  Result<unique_hfile> open(HANDLE port, ULONG_PTR key);

  // Starts the next read unless one is under way or the pipe has ended. The port reports it
  // even when it completes at once.
  void read_on();
  // The port's report on the read: the bytes it got, or a failure once every writer is gone.
  // Starts the next read.
  void completed(DWORD got, bool ok);
  // Stops reading: a read still under way is cancelled and its end awaited (the system writes
  // into the buffer until then), keeping what it got.
  void give_up();

  std::string take() { return std::move(bytes_); }

 private:
  static constexpr DWORD buffer_size = 64 * 1024;

  unique_hfile pipe_;
  unique_handle event_;  // lets give_up await a cancelled read without the port
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool closed_ = false;
  std::array<char, buffer_size> buffer_{};
  std::string bytes_;
};

}  // namespace vkt::platform
