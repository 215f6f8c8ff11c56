/*
 * Keeps the wanted characters in a sorted set and turns them into ranges on request. When
 * `add_text` returns true, ranges taken earlier no longer cover everything.
 */
#include "app/glyph_coverage.h"

#include "platform/utf.h"

namespace vkt {

GlyphCoverage::GlyphCoverage(Base base) {
  add_range(0x0020, 0x007E);
  if (base == Base::printable_ascii) return;
  add_range(0x00A0, 0x00FF);
  add_range(0x0401, 0x0401);
  add_range(0x0410, 0x044F);
  add_range(0x0451, 0x0451);
}

void GlyphCoverage::add_range(char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) codepoints_.insert(c);
}

bool GlyphCoverage::add_text(std::string_view utf8) {
  bool added = false;
  for (const char32_t c : code_points(utf8)) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;  // control characters have no glyph
    // The insert stands left of `||` so that it runs for every character; the other way round,
    // nothing would be inserted after the first new one.
    added = codepoints_.insert(c).second || added;
  }
  return added;
}

std::vector<char32_t> GlyphCoverage::ranges() const {
  std::vector<char32_t> out;
  for (const char32_t c : codepoints_) {
    // The set iterates in ascending order, so comparing with the last range's end is enough: 41,
    // 42, 43, 451 (hex) gives 41, 43, 451, 451, 0.
    if (!out.empty() && out.back() + 1 == c)
      out.back() = c;
    else
      out.insert(out.end(), {c, c});
  }
  out.push_back(0);
  return out;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  const std::u32string decoded = platform::code_points(platform::to_utf16(utf8));
  return {decoded.begin(), decoded.end()};
}

}  // namespace vkt
