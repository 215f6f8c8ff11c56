// The font families and the characters the atlas holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "app/font_definitions.h"
#include "app/glyph_coverage.h"

namespace vkt {
namespace {

// The new font goes first in the proportional list and last in the monospace list, so the order
// within each list is what the test pins.
TEST(FontDefinitionsTest, ChineseFontLeadsProportionalAndTrailsMonospace) {
  const std::array<std::byte, 4> data{};
  FontDefinitions definitions = FontDefinitions::library_defaults();
  add_chinese_font(definitions, data);
  EXPECT_EQ(definitions.families["proportional"], (std::vector<std::string>{"chinese_font", "builtin"}));
  EXPECT_EQ(definitions.families["monospace"], (std::vector<std::string>{"builtin", "chinese_font"}));
  // Equal pointers prove the bytes are not copied, so the array must outlive the definitions that
  // refer to it.
  EXPECT_EQ(definitions.fonts["chinese_font"].data.data(), data.data());  // used in place
  EXPECT_EQ(definitions.fonts["chinese_font"].data.size(), 4u);
}

// Starting from empty definitions rather than the library defaults, both lists end up holding just
// the added font.
TEST(FontDefinitionsTest, AFamilyWithoutAListGetsOne) {
  const std::array<std::byte, 1> data{};
  FontDefinitions definitions;
  add_chinese_font(definitions, data);
  EXPECT_EQ(definitions.families["proportional"], (std::vector<std::string>{"chinese_font"}));
  EXPECT_EQ(definitions.families["monospace"], (std::vector<std::string>{"chinese_font"}));
}

TEST(GlyphCoverageTest, StartsWithLatinAndCyrillic) {
  const GlyphCoverage coverage;
  // Ё (U+0401) and ё (U+0451) lie outside the contiguous block А to я (U+0410 to U+044F), so they
  // need checks of their own.
  for (const char32_t c : {U' ', U'A', U'~', U'é', U'ÿ', U'Д', U'я', U'ё', U'Ё'})
    EXPECT_TRUE(coverage.contains(c)) << static_cast<unsigned>(c);
  // ā (U+0101) lies just past Latin-1, and Ђ (U+0402) directly follows Ё, so a range that runs too
  // far is caught here.
  for (const char32_t c : {U'张', U'：', U'ā', U'Ђ', U'\uFFFD'})
    EXPECT_FALSE(coverage.contains(c)) << static_cast<unsigned>(c);
}

TEST(GlyphCoverageTest, GrowsOnlyWithNewPrintableCharacters) {
  GlyphCoverage coverage;
  const std::size_t base = coverage.size();
  // The line break and tab are not in the starting set, yet they must neither count as growth nor
  // be added.
  EXPECT_FALSE(coverage.add_text("Logs saved to: C:\\Users\\Дмитрий\\Desktop\n\t"));
  EXPECT_EQ(coverage.size(), base);
  EXPECT_TRUE(coverage.add_text("日志已保存至：C:\\Users\\张三"));
  EXPECT_TRUE(coverage.contains(U'张'));
  EXPECT_TRUE(coverage.contains(U'：'));
  // Nine are new: six characters before the colon, the full-width colon itself and the two of the
  // name. The ASCII path adds none.
  EXPECT_EQ(coverage.size(), base + 9);
  EXPECT_FALSE(coverage.add_text("张三"));
  // Beyond the Basic Multilingual Plane.
  EXPECT_TRUE(coverage.add_text("\xF0\xA0\xAE\xB7"));  // U+20BB7
  EXPECT_TRUE(coverage.contains(U'\U00020BB7'));
}

TEST(GlyphCoverageTest, RangesJoinNeighboursAndEndWithZero) {
  GlyphCoverage coverage;
  coverage.add_text("一丁七");  // U+4E00, U+4E01, U+4E03
  const std::vector<char32_t> ranges = coverage.ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back(), 0u);
  // Each range takes two entries, first and last inclusive, and the closing zero makes the total
  // odd.
  ASSERT_EQ(ranges.size() % 2, 1u);
  std::vector<std::pair<char32_t, char32_t>> pairs;
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) pairs.emplace_back(ranges[i], ranges[i + 1]);
  EXPECT_EQ(pairs.front(), std::make_pair(char32_t{0x20}, char32_t{0x7E}));
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(char32_t{0x4E00}, char32_t{0x4E01})), pairs.end());
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(char32_t{0x4E03}, char32_t{0x4E03})), pairs.end());
  // A gap of at least one code point must separate ranges: after 4E01 the next may start at 4E03,
  // while 4E02 should have been joined.
  for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_GT(pairs[i].first, pairs[i - 1].second + 1);
}

TEST(GlyphCoverageTest, DecodesUtf8WithReplacementForInvalidBytes) {
  EXPECT_EQ(code_points("aЖ张\xF0\x9F\x98\x80"), (std::vector<char32_t>{U'a', U'Ж', U'张', U'\U0001F600'}));
  // The literal is split because a hex escape takes every hex digit after it, and b would become
  // part of \xFF.
  const auto invalid = code_points(
      "a\xFF"
      "b");
  ASSERT_EQ(invalid.size(), 3u);
  EXPECT_EQ(invalid[1], U'\uFFFD');
}

}  // namespace
}  // namespace vkt
