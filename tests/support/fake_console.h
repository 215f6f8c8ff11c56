#pragma once
// A console played through platform::ConsoleApi: Wine gives tests only pipes and files, so
// this is how a test sees what a real console would be handed.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vkt::test {

struct FakeConsole {
  bool is_console = true;
  DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  bool accepts_mode = true;              // SetConsoleMode succeeds
  std::vector<std::wstring> console_writes{};  // WriteConsoleW, in order
  std::vector<std::string> file_writes{};      // WriteFile, in order
  std::vector<HANDLE> handles{};               // the handle of every write
  std::vector<HANDLE> mode_queries{};          // the handle of every GetConsoleMode

  // The API, bound to this object (which must outlive it).
  platform::ConsoleApi api() {
    return {
        .get_mode =
            [this](HANDLE handle) {
              mode_queries.push_back(handle);
              return is_console ? std::optional<DWORD>(mode) : std::nullopt;
            },
        .set_mode =
            [this](HANDLE, DWORD new_mode) {
              if (accepts_mode) mode = new_mode;
              return accepts_mode;
            },
        .write_console =
            [this](HANDLE handle, std::wstring_view text) {
              handles.push_back(handle);
              console_writes.emplace_back(text);
              return true;
            },
        .write_file =
            [this](HANDLE handle, std::string_view bytes) {
              handles.push_back(handle);
              file_writes.emplace_back(bytes);
              return true;
            },
    };
  }
};

}  // namespace vkt::test
