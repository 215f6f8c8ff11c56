#include "platform/utf.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <utility>

namespace vkt::platform {
namespace {

using utf8::replacement;

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  }
}

// Decodes one UTF-16 code point at `pos`; an unpaired surrogate is returned as itself.
std::pair<char32_t, size_t> decode_utf16(std::wstring_view s, size_t pos) {
  const char32_t c = static_cast<char16_t>(s[pos]);
  if (c >= 0xD800 && c <= 0xDBFF && pos + 1 < s.size()) {
    const char32_t d = static_cast<char16_t>(s[pos + 1]);
    if (d >= 0xDC00 && d <= 0xDFFF) return {0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00), 2};
  }
  return {c, 1};
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct Range {
  char32_t first, last;
};

bool in_ranges(char32_t c, std::span<const Range> ranges) {
  for (const auto& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// Combining marks that attach to the character before them; escaped so a quoted path never
// hides them on a preceding quote or backslash.
constexpr std::array<Range, 22> combining{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
}};

// Controls, format characters, separators other than the blank, private use, noncharacters.
constexpr std::array<Range, 24> unprintable{{
    {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000}, {0xE000, 0xF8FF},
    {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x110BD, 0x110BD},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF}, {0x1FFFE, 0x1FFFF},
}};

std::wstring map_case(std::wstring_view text, DWORD flag) {
  if (text.empty()) return {};
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, text.data(), static_cast<int>(text.size()), nullptr,
                              0, nullptr, nullptr, 0);
  if (n <= 0) return std::wstring(text);
  std::wstring out(static_cast<size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, flag, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                nullptr, 0);
  return out;
}

// UTF-8 cut off in the middle of its last character, as the output of a program ended at its
// time limit can be.
bool is_cut_utf8(std::string_view bytes) {
  bool cut = false;
  utf8::for_each_sequence(bytes, [&](long c, std::string_view sequence) {
    if (c >= 0) return true;
    // A sequence that is invalid before its end stops short of the end.
    const auto lead = static_cast<unsigned char>(sequence.front());
    cut = lead >= 0xC2 && lead <= 0xF4 && sequence.data() + sequence.size() == bytes.data() + bytes.size();
    return false;
  });
  return cut;
}

// Text in a code page; a byte that does not begin a character of the code page becomes U+FFFD
// on its own, and decoding goes on right after it.
std::string decode_code_page(std::string_view bytes, unsigned code_page) {
  const auto convert = [code_page](std::string_view part) {
    std::wstring wide(part.size(), L'\0');
    const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, part.data(), static_cast<int>(part.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    return n > 0 ? std::optional(wide.substr(0, static_cast<size_t>(n))) : std::nullopt;
  };
  if (auto whole = convert(bytes)) return to_utf8(*whole);
  std::wstring wide;
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[i])) ? 2 : 1;
    if (auto character = i + length <= bytes.size() ? convert(bytes.substr(i, length)) : std::nullopt) {
      wide += *character;
      i += length;
    } else {
      wide += static_cast<wchar_t>(replacement);
      ++i;
    }
  }
  return to_utf8(wide);
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [c, used] = decode_utf16(text, i);
    utf8::append(out, is_surrogate(c) ? replacement : c);
    i += used;
  }
  return out;
}

std::optional<std::string> to_utf8_strict(std::wstring_view text) {
  if (!is_valid_utf16(text)) return std::nullopt;
  return to_utf8(text);
}

std::wstring to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  utf8::for_each_sequence(text, [&](long c, std::string_view) {
    append_utf16(out, c < 0 ? replacement : static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::u32string code_points(std::wstring_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [c, used] = decode_utf16(text, i);
    out += is_surrogate(c) ? replacement : c;
    i += used;
  }
  return out;
}

bool is_valid_utf16(std::wstring_view text) {
  for (size_t i = 0; i < text.size();) {
    auto [c, used] = decode_utf16(text, i);
    if (is_surrogate(c)) return false;
    i += used;
  }
  return true;
}

std::string decode_console_output(std::string_view bytes) { return decode_console_output(bytes, GetOEMCP()); }

std::string decode_console_output(std::string_view bytes, unsigned code_page) {
  if (code_page == CP_UTF8) return utf8_lossy(bytes);
  // Line by line, so that UTF-8 lines stay as they are beside lines in the code page (a program
  // may write both); a line in the code page is very unlikely to be valid UTF-8 as a whole.
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(line.size());
    if (is_valid_utf8(line))
      out += line;
    else if (is_cut_utf8(line))
      out += utf8_lossy(line);
    else
      out += decode_code_page(line, code_page);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.native()); }

std::string quoted(const std::filesystem::path& path) { return quoted(std::wstring_view(path.native())); }

std::string quoted(std::wstring_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto [c, used] = decode_utf16(text, i);
    i += used;
    switch (c) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\'': out += "\\'"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (is_surrogate(c) || in_ranges(c, combining) || in_ranges(c, unprintable)) {
      char hex[16];
      snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      utf8::append(out, c);
    }
  }
  return out + "\"";
}

std::wstring to_lower(std::wstring_view text) { return map_case(text, LCMAP_LOWERCASE); }
std::wstring to_upper(std::wstring_view text) { return map_case(text, LCMAP_UPPERCASE); }
std::string to_lower(std::string_view text) { return to_utf8(to_lower(to_utf16(text))); }

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(to_utf16(utf8)); }

}  // namespace vkt::platform
