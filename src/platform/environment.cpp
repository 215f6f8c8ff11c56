/*
 * Reads environment variables as UTF-8 and keeps unset, invalid and usable values apart. The
 * folder functions add a check on the form of the path, and the _if_valid functions turn every
 * error into an empty optional.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/utf.h"

namespace vkt::platform {

Result<std::string> env_var(std::string_view name) {
  const std::wstring wide_name = to_utf16(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty value also returns 0, so a stale error code must not make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return fail("environment variable not found");
    // When the buffer is too small, n includes the terminator: 300 characters return 301, the
    // buffer grows to 301, and the next call returns 300. The loop also copes with a value that
    // grows between calls.
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);
  }
  if (auto text = to_utf8_strict(value)) return *text;
  return fail("environment variable was not valid unicode: " + platform::quoted(std::wstring_view(value)));
}

namespace {

std::optional<std::string> value_if_valid(Result<std::string> value) {
  if (!value) return std::nullopt;
  return std::move(*value);
}

// "C:\..." or "\\server\share...": the forms that name a folder whatever the current folder and
// drive are. (GCC's path::is_absolute takes no UNC path for one.)
bool is_absolute_path(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() < 3) return false;
  // Setting bit 0x20 lowers an ASCII letter, so 'C' (0x43) becomes 'c' (0x63).
  const char drive = static_cast<char>(path[0] | 0x20);
  if (drive >= 'a' && drive <= 'z' && path[1] == ':' && separator(path[2])) return true;
  return separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace

std::optional<std::string> env_var_if_valid(std::string_view name) { return value_if_valid(env_var(name)); }

Result<std::string> folder_var(std::string_view name) {
  auto value = env_var(name);
  if (value && !is_absolute_path(*value)) return fail("environment variable not found");
  return value;
}

std::optional<std::string> folder_var_if_valid(std::string_view name) { return value_if_valid(folder_var(name)); }

}  // namespace vkt::platform
