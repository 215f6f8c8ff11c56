/*
 * Checks that a pseudonym keeps the shape of its kind, is the same for one key and value, and
 * changes when either changes. Each ShapeCase brings its own predicate, and the Shape test runs it
 * against two Pseudonyms objects that differ only in their key. For address kinds the result also
 * goes through detect(), which ties the generator to the detectors. A separate test sweeps
 * make_fitted() over a range of lengths, shorter and longer than a usual name pseudonym.
 */
#include "privacy/pseudonyms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "privacy/addresses.h"
#include "privacy/detectors.h"

namespace vkt::privacy {
namespace {

// Different fill bytes give different keys, and that is all the tests need from them.
std::array<unsigned char, key_size> key_of(unsigned char fill) {
  std::array<unsigned char, key_size> key{};
  key.fill(fill);
  return key;
}

// The check for empty text is needed because all_of is true for an empty range.
bool is_hex_text(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_hex(static_cast<unsigned char>(c)); });
}

// A name pseudonym: the kind's prefix and six hex digits.
std::function<bool(const std::string&)> name_with(std::string prefix) {
  // The prefix is captured by value because the predicate is stored in a test case and outlives
  // this call. The size is compared first, so substr never starts past the end; "user-" asks for 5
  // + 6 = 11 characters.
  return [prefix](const std::string& p) {
    return p.size() == prefix.size() + 6 && p.starts_with(prefix) && is_hex_text(std::string_view(p).substr(prefix.size()));
  };
}

struct ShapeCase {
  Kind kind;
  std::string original;
  std::string upper;  // the same value spelled otherwise: the same pseudonym (but for letter case)
  std::function<bool(const std::string&)> shaped;
};

// GoogleTest finds this by argument-dependent lookup and names the failing case with it; without
// it a failure would show the struct as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << kind_name(c.kind) << " " << c.original; }

class Shape : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shape, KeepsTheShapeAndIsStableAndKeyed) {
  const auto& c = GetParam();
  const Pseudonyms run(key_of(1)), other_run(key_of(2));
  const std::string pseudonym = run.make(c.kind, c.original);
  EXPECT_TRUE(c.shaped(pseudonym)) << pseudonym;
  // Hex groups keep the letter case they came in, so their digits are compared.
  EXPECT_EQ(ascii_lowercase(run.make(c.kind, c.upper)), ascii_lowercase(pseudonym));
  // One value under another key, then a longer value under the same key: both the key and the
  // whole original have to affect the result.
  EXPECT_NE(other_run.make(c.kind, c.original), pseudonym);
  EXPECT_NE(run.make(c.kind, c.original + "0"), pseudonym);
  // The detectors leave a pseudonym of an address kind alone, so it is never masked again.
  if (c.kind == Kind::ipv4 || c.kind == Kind::ipv6 || c.kind == Kind::email) {
    EXPECT_TRUE(detect(pseudonym, Encoding::utf8).empty()) << pseudonym;
  }
}

// The IPv4 and SID cases repeat their original as the other spelling, since digits have no letter
// case.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Shape,
    testing::Values(
        ShapeCase{Kind::user, "Jonathan Miller", "JONATHAN MILLER", name_with("user-")},
        ShapeCase{Kind::host, "desktop-7qk2m", "DESKTOP-7QK2M", name_with("host-")},
        ShapeCase{Kind::domain, "contoso", "Contoso", name_with("domain-")},
        ShapeCase{Kind::identifier, "00330-80000-00000-AA123", "00330-80000-00000-aa123", name_with("id-")},
        ShapeCase{Kind::email, "john.doe@corp-mail.com", "John.Doe@CORP-mail.com",
                  [](const std::string& p) { return name_with("user-")(p.substr(0, 11)) && p.substr(11) == "@example.invalid"; }},
        ShapeCase{Kind::ipv4, "8.8.8.8", "8.8.8.8",
                  [](const std::string& p) {
                    const auto a = parse_ipv4(p);
                    return a && (*a)[0] == 198 && ((*a)[1] == 18 || (*a)[1] == 19);
                  }},
        // One address in two spellings gets one pseudonym.
        ShapeCase{Kind::ipv6, "2001:4860:4860::8888", "2001:4860:4860:0:0:0:0:8888",
                  [](const std::string& p) { return p.starts_with("2001:db8:") && parse_ipv6(p).has_value(); }},
        ShapeCase{Kind::mac, "3C-4D-5E", "3c-4d-5e",
                  [](const std::string& p) {
                    // Three pairs and two dashes make 8 characters. The original is in capitals,
                    // so no small hex letter may appear.
                    return p.size() == 8 && p[2] == '-' && p[5] == '-' && is_hex_text(p.substr(0, 2)) &&
                           std::ranges::none_of(p, [](char c) { return c >= 'a' && c <= 'f'; });
                  }},
        ShapeCase{Kind::duid, "00-01-2a-3b-4c-5d-00-1a", "00-01-2A-3B-4C-5D-00-1A",
                  [](const std::string& p) {
                    // Eight pairs and seven dashes make 16 + 7 = 23 characters, with the last dash
                    // at 2 + 6 * 3 = 20. This original is in small letters, so capitals are
                    // refused.
                    return p.size() == 23 && p[2] == '-' && p[20] == '-' &&
                           std::ranges::none_of(p, [](char c) { return c >= 'A' && c <= 'F'; });
                  }},
        ShapeCase{Kind::sid, "3623811015-3361044348-30300820", "3623811015-3361044348-30300820",
                  [](const std::string& p) {
                    // Exactly two dashes, so three groups. Without a first dash, first + 1 wraps
                    // to 0, the second search finds nothing either, and the test for npos fails
                    // the case.
                    const auto first = p.find('-'), second = p.find('-', first + 1);
                    return second != std::string::npos && p.find('-', second + 1) == std::string::npos &&
                           std::ranges::all_of(p, [](char c) { return is_digit(static_cast<unsigned char>(c)) || c == '-'; });
                  }}));

TEST(FittedPseudonym, HasTheLengthAskedAndIsStableForIt) {
  const Pseudonyms run(key_of(3));
  for (const Kind kind : {Kind::user, Kind::ipv4, Kind::ipv6, Kind::email, Kind::sid}) {
    for (std::size_t length = 1; length <= 48; ++length) {
      const std::string fitted = run.make_fitted(kind, "93.184.216.34", length);
      EXPECT_EQ(fitted.size(), length) << kind_name(kind);
      EXPECT_EQ(run.make_fitted(kind, "93.184.216.34", length), fitted);
      // Printable ASCII without the space, so a fitted pseudonym brings no blank or line end into
      // the text around it.
      EXPECT_TRUE(std::ranges::all_of(fitted, [](char c) { return c > ' ' && c < 0x7F; })) << fitted;
    }
  }
  // Padding comes from more of the keyed hash, not from a constant.
  EXPECT_NE(run.make_fitted(Kind::user, "bob", 30).substr(11), run.make_fitted(Kind::user, "eve", 30).substr(11));
}

}  // namespace
}  // namespace vkt::privacy
