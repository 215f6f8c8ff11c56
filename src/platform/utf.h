#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 boundary: every conversion happens here.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace vkt::platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_utf16(std::string_view text);
// The code points of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::u32string code_points(std::wstring_view text);
// The UTF-8 text only if the UTF-16 text has no unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::wstring_view text);

bool is_valid_utf16(std::wstring_view text);
// Output of an external program: each line is taken as it is when it is UTF-8 and decoded from
// the console's OEM code page (936 on Chinese, 866 on Russian Windows) otherwise, so localized
// reports stay readable. Only bytes that neither decoding accepts become U+FFFD, each on its own.
std::string decode_console_output(std::string_view bytes);
std::string decode_console_output(std::string_view bytes, unsigned code_page);

// Paths as text: plain form (U+FFFD for an unpaired surrogate) and the quoted form used in
// console lines, with backslashes, quotes and unprintable characters escaped.
std::string path_text(const std::filesystem::path& path);
std::string quoted(const std::filesystem::path& path);
std::string quoted(std::wstring_view text);

// Unicode lower and upper case, independent of the user's locale.
std::string to_lower(std::string_view text);
std::wstring to_lower(std::wstring_view text);
std::wstring to_upper(std::wstring_view text);

// A path from UTF-8 text.
std::filesystem::path to_path(std::string_view utf8);

}  // namespace vkt::platform
