/*
 * Writes text to a standard stream and tells what kind of stream it is. StreamWriter fetches the
 * standard handle, gives up when there is none, and lets a cached console check choose between
 * converted UTF-16 and the unchanged UTF-8 bytes. Mode queries and writes go through the functions
 * in ConsoleApi, which real() binds to Win32. The cached answer changes even in const methods, so
 * a mutex guards it.
 */
#include "platform/console.h"

#include "platform/utf.h"

namespace vkt::platform {
namespace {

// An MSYS or Cygwin terminal is a named pipe called like "\msys-1888ae32e00d56aa-pty0-to-master".
bool is_msys_terminal(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer, sizeof buffer)) return false;
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer);
  // FileNameLength counts bytes, and the name need not end in a terminator: the sample name above
  // gives 74 bytes, so 37 characters.
  const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  const bool msys = name.find(L"msys-") != std::wstring_view::npos || name.find(L"cygwin-") != std::wstring_view::npos;
  return msys && name.find(L"-pty") != std::wstring_view::npos;
}

// Writes until everything is out; a console or pipe takes it in one call, the loop only guards
// a short write.
template <class Char, class WriteSome>
bool write_all(std::basic_string_view<Char> text, WriteSome write_some) {
  while (!text.empty()) {
    DWORD written = 0;
    // A call that succeeds but writes nothing counts as a failure too; otherwise the loop would
    // repeat forever with the same text.
    if (!write_some(text, written) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

bool has_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

ConsoleApi ConsoleApi::real() {
  return {
      .get_mode = [](HANDLE handle) -> std::optional<DWORD> {
        DWORD mode;
        if (!GetConsoleMode(handle, &mode)) return std::nullopt;
        return mode;
      },
      .set_mode = [](HANDLE handle, DWORD mode) { return SetConsoleMode(handle, mode) != 0; },
      .write_console =
          [](HANDLE handle, std::wstring_view text) {
            return write_all(text, [&](std::wstring_view rest, DWORD& written) {
              return WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) != 0;
            });
          },
      .write_file =
          [](HANDLE handle, std::string_view bytes) {
            return write_all(bytes, [&](std::string_view rest, DWORD& written) {
              return WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) != 0;
            });
          },
  };
}

StreamWriter::StreamWriter(StandardStream stream, ConsoleApi api) : stream_(stream), api_(std::move(api)) {}

HANDLE StreamWriter::handle() const {
  return GetStdHandle(stream_ == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool StreamWriter::is_console_handle(HANDLE handle) const {
  std::lock_guard lock(checked_mutex_);
  // The handle and its answer change together under the lock, so no thread reads the answer for
  // another handle. A null handle would match the initial cache and read as no console.
  if (handle != checked_handle_) {
    checked_is_console_ = api_.get_mode(handle).has_value();
    checked_handle_ = handle;
  }
  return checked_is_console_;
}

bool StreamWriter::is_console() const {
  const HANDLE out = handle();
  return has_handle(out) && is_console_handle(out);
}

// True does not imply the console path in write(): an MSYS terminal is a pipe and gets UTF-8
// bytes.
bool StreamWriter::is_terminal() const { return is_console() || (has_handle(handle()) && is_msys_terminal(handle())); }

bool StreamWriter::enable_virtual_terminal() const {
  const HANDLE out = handle();
  if (!has_handle(out)) return false;
  const auto mode = api_.get_mode(out);
  if (!mode) return false;
  if (*mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // The other mode bits must survive, so the flag is added to the current mode: 0x3 becomes 0x7.
  return api_.set_mode(out, *mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void StreamWriter::write(std::string_view utf8) const {
  const HANDLE out = handle();
  if (!has_handle(out)) return;
  if (is_console_handle(out))
    api_.write_console(out, to_utf16(utf8));
  else
    api_.write_file(out, utf8);
}

}  // namespace vkt::platform
