#pragma once
// A piece of text seen as code units, so that one detector or context check serves both kinds
// of stream: bytes for UTF-8 (any byte from 0x80 up is "not ASCII", which is all the checks ask),
// little-endian 16-bit units for UTF-16LE.
#include <cstddef>
#include <string>
#include <string_view>

namespace vkt::privacy {

enum class Encoding { utf8, utf16le };

struct Utf8Units {
  static constexpr std::size_t unit_bytes = 1;
  std::string_view bytes;
  std::size_t size() const { return bytes.size(); }
  char16_t operator[](std::size_t i) const { return static_cast<unsigned char>(bytes[i]); }
};

struct Utf16Units {
  static constexpr std::size_t unit_bytes = 2;
  std::string_view bytes;  // an odd last byte is not a unit
  std::size_t size() const { return bytes.size() / 2; }
  char16_t operator[](std::size_t i) const {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
};

constexpr bool is_digit(char16_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char16_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_alnum(char16_t c) { return is_digit(c) || is_alpha(c); }
constexpr bool is_hex(char16_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr char16_t ascii_lower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c | 0x20) : c; }

// The UTF-16LE bytes of UTF-8 text; an invalid sequence becomes U+FFFD.
std::string utf16le_from_utf8(std::string_view utf8);
// The UTF-8 text of UTF-16LE bytes; a lone surrogate becomes U+FFFD.
std::string utf8_from_utf16le(std::string_view utf16le);
// How many code points UTF-8 text holds (an invalid sequence counts as one).
std::size_t code_points(std::string_view utf8);
std::string ascii_lowercase(std::string_view text);

}  // namespace vkt::privacy
