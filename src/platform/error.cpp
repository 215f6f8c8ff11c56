#include "platform/error.h"

#include <windows.h>

#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt {

Error os_error(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const platform::unique_localmem owner(buffer);
  std::wstring message = length ? std::wstring(buffer, length) : std::wstring();
  // The system text ends in a line break (and sometimes a full stop before it); a message that
  // goes inside another line must not carry it.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  std::string text = platform::to_utf8(message);
  if (text.empty()) text = "Unknown error";
  return Error{text + " (os error " + std::to_string(code) + ")", code};
}

Error last_os_error() { return os_error(GetLastError()); }

}  // namespace vkt
