/*
 * Copies text to and from the Windows clipboard, converting between UTF-8 and UTF-16.
 * OpenClipboard closes the clipboard on every return path, provided that opening it succeeded.
 */
#include "platform/clipboard.h"

#include <cstring>

#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::platform {
namespace {

// The clipboard open for as long as it lives.
class OpenClipboard {
 public:
  explicit OpenClipboard(HWND owner) : open_(::OpenClipboard(owner) != 0) {}
  ~OpenClipboard() {
    if (open_) CloseClipboard();
  }
  OpenClipboard(const OpenClipboard&) = delete;
  OpenClipboard& operator=(const OpenClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

}  // namespace

Result<void> copy_to_clipboard(HWND owner, std::string_view text) {
  const std::wstring wide = to_utf16(text);
  // The closing zero is part of the data: "abc" takes 4 units, 8 bytes.
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  unique_hglobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return fail("cannot reserve memory for the clipboard: " + last_os_error().text);
  void* locked = GlobalLock(memory.get());
  if (!locked) return fail("cannot reserve memory for the clipboard: " + last_os_error().text);
  std::memcpy(locked, wide.c_str(), bytes);
  GlobalUnlock(memory.get());

  // Opened only when the memory is filled, so a failure before this leaves the old contents in
  // place and other programs are kept out only briefly.
  const OpenClipboard clipboard(owner);
  if (!clipboard.open()) return fail("the clipboard is in use: " + last_os_error().text);
  if (!EmptyClipboard()) return fail("the clipboard is in use: " + last_os_error().text);
  // Until this succeeds the memory is still ours, and `memory` frees it on failure.
  if (!SetClipboardData(CF_UNICODETEXT, memory.get()))
    return fail("cannot put the text on the clipboard: " + last_os_error().text);
  memory.release();  // the clipboard owns it now
  return {};
}

Result<std::string> clipboard_text() {
  const OpenClipboard clipboard(nullptr);
  if (!clipboard.open()) return fail("the clipboard is in use: " + last_os_error().text);
  // The handle belongs to the clipboard: it is locked and unlocked but not freed, and the text is
  // copied before the clipboard closes.
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return fail("the clipboard holds no text");
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text) return fail("cannot read the clipboard: " + last_os_error().text);
  std::string utf8 = to_utf8(text);
  GlobalUnlock(data);
  return utf8;
}

}  // namespace vkt::platform
