/*
 * Encodes and decodes UTF-8 by hand. Validation and the lossy form both run on for_each_sequence,
 * which calls decode at each position and moves on by the bytes it used. Validation stops at the
 * first negative code point, while the lossy form goes through the whole input.
 */
#include "platform/utf8.h"

namespace vkt::platform {
namespace utf8 {

// Expects a code point up to 0x10FFFF. 0x20AC becomes E2 82 AC: its top 4 bits, then two groups of
// 6.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::pair<long, size_t> decode(std::string_view s, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t c;
  // Bounds for the second byte only. E0 and F0 raise the lower one to shut out overlong forms; ED
  // lowers the upper one to shut out surrogates, and F4 to stay within 0x10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {-1, 1};
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return {-1, i};
    const unsigned char b = byte(pos + i);
    const unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    // The offending byte is not counted, so it is decoded again as a possible start: E2 82 41
    // gives {-1, 2} and then 'A'.
    if (b < min || b > max) return {-1, i};
    c = (c << 6) | (b & 0x3F);
  }
  return {static_cast<long>(c), need + 1};
}

}  // namespace utf8

bool is_valid_utf8(std::string_view bytes) {
  return utf8::for_each_sequence(bytes, [](long c, std::string_view) { return c >= 0; });
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  utf8::for_each_sequence(bytes, [&](long c, std::string_view sequence) {
    if (c < 0)
      utf8::append(out, utf8::replacement);
    else
      out.append(sequence);
    return true;
  });
  return out;
}

}  // namespace vkt::platform
