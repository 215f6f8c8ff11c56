#pragma once
// Text put on the clipboard, as Unicode text that every program can paste.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::platform {

// Replaces the clipboard's contents with the UTF-8 text; `owner` is the window that puts it
// there (may be null). Fails when another program holds the clipboard open.
Result<void> copy_to_clipboard(HWND owner, std::string_view text);

// The clipboard's Unicode text as UTF-8; an error when it holds none.
Result<std::string> clipboard_text();

}  // namespace vkt::platform
