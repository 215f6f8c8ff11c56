#include "privacy/literal_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkt::privacy {

// Found by argument-dependent lookup, so beside Span's namespace rather than in the test's own.
void PrintTo(const Span& s, std::ostream* os) { *os << '[' << s.begin << ", " << s.end << ") #" << s.tag; }

namespace {

using testing::ElementsAreArray;

struct FindCase {
  std::vector<std::string_view> literals;
  std::string_view text;
  std::vector<Span> expected;  // every occurrence, in order of their ends
};

class FindAll : public testing::TestWithParam<FindCase> {};

TEST_P(FindAll, ReportsEveryOccurrence) {
  const auto& c = GetParam();
  const LiteralMatcher matcher(c.literals);
  std::vector<Span> found;
  matcher.find_all(c.text, found);
  EXPECT_THAT(found, ElementsAreArray(c.expected)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, FindAll,
    testing::Values(
        // Overlaps and suffixes: the output links must report "he" inside "she" and "hers".
        FindCase{{"he", "she", "his", "hers"}, "ushers", {{1, 4, 1}, {2, 4, 0}, {2, 6, 3}}},
        // ASCII letters in any case, both in the literal and the text.
        FindCase{{"Root"}, "ROOT root rOoT", {{0, 4, 0}, {5, 9, 0}, {10, 14, 0}}},
        // A byte beyond ASCII matches only itself (Cyrillic "Иван" in two cases).
        FindCase{{"\xD0\x98\xD0\xB2"}, "\xD0\x98\xD0\xB2 \xD0\xB8\xD0\xB2", {{0, 4, 0}}},
        // An empty literal is skipped, its id used up; a literal added twice matches as the first.
        FindCase{{"", "ab", "AB"}, "xaby", {{1, 3, 1}}},
        // A failure transition into a deeper prefix: "aab" inside "aaab".
        FindCase{{"aab"}, "aaab", {{1, 4, 0}}},
        // UTF-16LE forms: a NUL byte is an ordinary class.
        FindCase{{std::string_view("r\0o\0o\0t\0", 8)}, std::string_view("x\0R\0O\0O\0T\0", 10), {{2, 10, 0}}},
        FindCase{{}, "nothing to find", {}},
        FindCase{{"abc"}, "", {}}));

struct ResolveCase {
  std::vector<Span> spans;
  std::vector<Span> kept;
};

class LeftmostLongest : public testing::TestWithParam<ResolveCase> {};

TEST_P(LeftmostLongest, KeepsTheFirstAndLongestOfOverlaps) {
  auto spans = GetParam().spans;
  keep_leftmost_longest(spans);
  EXPECT_THAT(spans, ElementsAreArray(GetParam().kept));
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, LeftmostLongest,
    testing::Values(ResolveCase{{{2, 4, 0}, {0, 3, 1}}, {{0, 3, 1}}},              // the earlier wins
                    ResolveCase{{{0, 2, 0}, {0, 5, 1}, {1, 3, 2}}, {{0, 5, 1}}},    // the longer wins
                    ResolveCase{{{3, 5, 0}, {0, 3, 1}}, {{0, 3, 1}, {3, 5, 0}}},    // touching spans both stay
                    ResolveCase{{{4, 9, 0}, {1, 2, 1}, {2, 5, 2}}, {{1, 2, 1}, {2, 5, 2}}},
                    ResolveCase{{}, {}}));

}  // namespace
}  // namespace vkt::privacy
