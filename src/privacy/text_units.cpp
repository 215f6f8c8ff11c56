/*
 * Converts text between UTF-8 and UTF-16LE bytes, counts code points and lowers ASCII letters. The
 * functions share no state, and broken input is not an error: it comes out as the replacement
 * character.
 */
#include "privacy/text_units.h"

#include "platform/utf8.h"

namespace vkt::privacy {

namespace utf8 = platform::utf8;

namespace {
void append_unit(std::string& out, char32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}
}  // namespace

std::string utf16le_from_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  utf8::for_each_sequence(text, [&](long c, std::string_view) {
    const char32_t code = c < 0 ? utf8::replacement : static_cast<char32_t>(c);
    if (code >= 0x10000) {
      // A code above 0xFFFF becomes two units, high half first: U+1F600 leaves 0xF600, which gives
      // 0xD83D and 0xDE00.
      append_unit(out, 0xD800 + ((code - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      append_unit(out, code);
    }
    return true;
  });
  return out;
}

std::string utf8_from_utf16le(std::string_view bytes) {
  const Utf16Units units{bytes};
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // The bound is tested before units[i + 1] is read. A high surrogate without its low half falls
    // to the next branch, which consumes one unit, so the following unit is still decoded on its
    // own.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      utf8::append(out, utf8::replacement);
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  utf8::for_each_sequence(text, [&](long, std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vkt::privacy
