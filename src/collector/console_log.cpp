#include "collector/console_log.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/environment.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// An MSYS or Cygwin terminal is a named pipe called like "\msys-1888ae32e00d56aa-pty0-to-master".
bool is_msys_terminal(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof buffer)) return false;
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
  const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  const bool msys = name.find(L"msys-") != std::wstring_view::npos || name.find(L"cygwin-") != std::wstring_view::npos;
  return msys && name.find(L"-pty") != std::wstring_view::npos;
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// The one piece of process-wide state: the colour decision, made on the first line written.
struct ConsoleState {
  ConsoleState() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto force = platform::env_var_if_valid("CLICOLOR_FORCE");
    const auto no_color = platform::env_var_if_valid("NO_COLOR");
    const auto clicolor = platform::env_var_if_valid("CLICOLOR");
    colour = colour_enabled({force ? force->c_str() : nullptr, no_color ? no_color->c_str() : nullptr,
                             clicolor ? clicolor->c_str() : nullptr, is_console(out) || is_msys_terminal(out)});
  }
  std::mutex mutex;
  bool colour = false;
};

ConsoleState& console_state() {
  static ConsoleState state;
  return state;
}

void write_line(std::string_view prefix, std::string_view colour_code, std::string_view message) {
  ConsoleState& state = console_state();
  std::string line;
  if (state.colour) {
    line.append("\x1b[").append(colour_code).append("m").append(prefix).append("\x1b[0m");
  } else {
    line.append(prefix);
  }
  line.append(" ").append(message).append("\n");

  std::lock_guard lock(state.mutex);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // no console: the line is dropped
  if (is_console(out)) {
    const std::wstring wide = platform::to_utf16(line);
    DWORD written;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

bool colour_enabled(const ColourEnvironment& env) {
  if (env.clicolor_force && std::string_view(env.clicolor_force) != "0") return true;
  if (env.no_color) return false;
  const bool clicolor_allows = !env.clicolor || std::string_view(env.clicolor) != "0";
  return clicolor_allows && env.stdout_is_terminal;
}

void log_info(std::string_view message) { write_line("INFO:", "94", message); }
void log_warning(std::string_view message) { write_line("WARNING:", "33", message); }

}  // namespace vkt
