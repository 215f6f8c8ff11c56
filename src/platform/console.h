#pragma once
// Text to the standard streams. A console gets UTF-16 through WriteConsoleW, so every
// character reads right whatever the console's code page; a pipe or a file gets the UTF-8
// bytes. The Win32 calls go through ConsoleApi, so tests can play the console that Wine only
// gives a program started from a terminal.
#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace vkt::platform {

enum class StandardStream { output, error };

struct ConsoleApi {
  // GetConsoleMode: the handle's mode, nothing when the handle is no console.
  std::function<std::optional<DWORD>(HANDLE)> get_mode;
  std::function<bool(HANDLE, DWORD mode)> set_mode;                 // SetConsoleMode
  std::function<bool(HANDLE, std::wstring_view text)> write_console;  // WriteConsoleW
  std::function<bool(HANDLE, std::string_view bytes)> write_file;     // WriteFile

  static ConsoleApi real();
};

// One standard stream, looked up on every call (a program may replace its standard handles).
// Whether a handle is a console is asked once per handle: under Wine the question is a round
// trip to its server, and a run logs a line for every file it copies.
class StreamWriter {
 public:
  explicit StreamWriter(StandardStream stream, ConsoleApi api = ConsoleApi::real());

  bool is_console() const;
  // A console, or the named pipe an MSYS or Cygwin terminal gives its programs.
  bool is_terminal() const;
  // Turns on ENABLE_VIRTUAL_TERMINAL_PROCESSING, so escape sequences show as colour; false
  // when the stream is no console or the console refuses the mode.
  bool enable_virtual_terminal() const;
  // UTF-8 text, written as one unit; dropped when the process has no such stream.
  void write(std::string_view utf8) const;

 private:
  HANDLE handle() const;
  bool is_console_handle(HANDLE handle) const;

  StandardStream stream_;
  ConsoleApi api_;
  mutable std::mutex checked_mutex_;
  mutable HANDLE checked_handle_ = nullptr;
  mutable bool checked_is_console_ = false;
};

}  // namespace vkt::platform
