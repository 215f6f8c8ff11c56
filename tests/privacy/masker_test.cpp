#include "privacy/masker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace vkt::privacy {
namespace {

using testing::HasSubstr;
using testing::Not;

// A run's values: a long user name, a short and common one, a host, a domain, a product ID.
class MaskerTest : public testing::Test {
 protected:
  static Masker make_masker() {
    const std::vector<Value> values = {
        {Kind::user, "Jonathan Miller"}, {Kind::user, "root"},      {Kind::host, "DESKTOP-7QK2M"},
        {Kind::domain, "CONTOSO"},       {Kind::identifier, "00330-80000-00000-AA123"}, {Kind::word, ""}};
    std::array<unsigned char, 32> key{};
    key.fill(0x5A);
    return Masker::create(values, key).value();
  }

  // The whole text through one stream, in pieces cut at the given offsets (in bytes).
  static std::string mask_in_pieces(const Masker& masker, std::string_view bytes, Encoding encoding,
                                    std::vector<std::size_t> cuts = {}, Length length = Length::free) {
    auto stream = masker.stream(encoding, length);
    std::string out;
    std::size_t from = 0;
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
      out += stream.mask(bytes.substr(from, cut - from));
      from = cut;
    }
    return out + stream.finish();
  }

  static std::string mask_utf8(const Masker& masker, std::string_view text) {
    return mask_in_pieces(masker, text, Encoding::utf8);
  }

  Masker masker = make_masker();
};

// Values, detections and plain text on several lines, some without a line end at the end.
constexpr std::string_view sample =
    "User: root logged on to DESKTOP-7QK2M.contoso.local from 93.184.216.34\r\n"
    "Profile C:\\Users\\Jonathan Miller\\AppData, mail jonathan.miller@gmx.net\n"
    "\n"
    "CONTOSO\\root S-1-5-21-3623811015-3361044348-30300820-1013 MAC 00-1A-2B-3C-4D-5E\n"
    "Product ID 00330-80000-00000-AA123, DNS 2001:4860:4860::8888, version 10.0.19041.1";

TEST_F(MaskerTest, MasksEveryKindInTheSample) {
  const std::string masked = mask_utf8(masker, sample);
  for (std::string_view original : {"root", "DESKTOP-7QK2M", "Jonathan Miller", "jonathan.miller@gmx.net",
                                    "CONTOSO", "contoso", "3623811015", "3C-4D-5E", "AA123", "93.184.216.34", "4860::8888"})
    EXPECT_THAT(masked, Not(HasSubstr(original)));
  for (std::string_view kept : {"User: user-", "C:\\Users\\user-", "198.1", "00-1A-2B-", "-1013 ", "2001:db8:",
                                "@example.invalid", "version 10.0.19041.1", ".local from"})
    EXPECT_THAT(masked, HasSubstr(kept));
}

TEST_F(MaskerTest, CountsByKind) {
  auto stream = masker.stream(Encoding::utf8);
  stream.mask(sample);
  stream.finish();
  const KindCounts counts = masker.counts();
  const auto count = [&](Kind kind) { return counts[static_cast<std::size_t>(kind)]; };
  EXPECT_EQ(count(Kind::user), 3u);  // root twice, Jonathan Miller once
  EXPECT_EQ(count(Kind::host), 1u);
  EXPECT_EQ(count(Kind::domain), 2u);  // a value of six letters or more is masked wherever it stands
  EXPECT_EQ(count(Kind::identifier), 1u);
  EXPECT_EQ(count(Kind::email), 1u);
  EXPECT_EQ(count(Kind::ipv4), 1u);
  EXPECT_EQ(count(Kind::ipv6), 1u);
  EXPECT_EQ(count(Kind::mac), 1u);
  EXPECT_EQ(count(Kind::sid), 1u);
  EXPECT_EQ(count(Kind::duid), 0u);
}

struct NameCase {
  std::string_view text;
  bool masked;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ShortNames : public MaskerTest, public testing::WithParamInterface<NameCase> {};

// "root" is short and common: only where it stands as a name.
TEST_P(ShortNames, AreMaskedOnlyAsNames) {
  const auto& c = GetParam();
  for (const Encoding encoding : {Encoding::utf8, Encoding::utf16le}) {
    const std::string bytes = encoding == Encoding::utf8 ? std::string(c.text) : utf16le_from_utf8(c.text);
    const std::string masked = mask_in_pieces(masker, bytes, encoding);
    EXPECT_EQ(masked != bytes, c.masked) << c.text << (encoding == Encoding::utf8 ? " (UTF-8)" : " (UTF-16LE)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, ShortNames,
    testing::Values(NameCase{"C:\\Users\\root\\x", true}, NameCase{"c:/users/ROOT/x", true},
                    NameCase{"/home/Root/notes", true}, NameCase{"CONTOSO\\root", true},
                    NameCase{"desktop-7qk2m\\Root", true}, NameCase{"User: root", true},
                    NameCase{"User name:  root.", true}, NameCase{"Account Name:\t\troot", true},
                    NameCase{"user=root", true}, NameCase{"line\nCONTOSO\\root", true},
                    NameCase{"(CONTOSO\\root)", true}, NameCase{R"("C:\\Users\\root\\x")", true},
                    NameCase{R"("CONTOSO\\root")", true}, NameCase{R"("HKLM\\root")", false},
                    NameCase{"ROOT\\WINEBUS", false}, NameCase{"rootkit", false},
                    NameCase{"C:\\Users\\rootkit\\x", false}, NameCase{"HKLM\\root", false},
                    NameCase{"C:\\Users\\root.old\\x", false}, NameCase{"Username: rooted", false},
                    NameCase{"the root: of it", false}, NameCase{"root", false}));

// A value, an address or a name cut anywhere by a piece boundary is found all the same.
TEST_F(MaskerTest, EveryCutOfThePiecesGivesTheWholeResult) {
  for (const Encoding encoding : {Encoding::utf8, Encoding::utf16le}) {
    for (const Length length : {Length::free, Length::same}) {
      const std::string bytes = encoding == Encoding::utf8 ? std::string(sample) : utf16le_from_utf8(sample);
      const std::string whole = mask_in_pieces(masker, bytes, encoding, {}, length);
      for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        ASSERT_EQ(mask_in_pieces(masker, bytes, encoding, {cut}, length), whole) << "cut at byte " << cut;
        // Three pieces: the held-back part grows over a piece without a line end.
        const std::size_t second = std::min(bytes.size(), cut + 7);
        ASSERT_EQ(mask_in_pieces(masker, bytes, encoding, {cut, second}, length), whole) << "cuts at " << cut;
      }
    }
  }
}

TEST_F(MaskerTest, MaskingTwiceChangesNothing) {
  for (const Encoding encoding : {Encoding::utf8, Encoding::utf16le}) {
    for (const Length length : {Length::free, Length::same}) {
      const std::string bytes = encoding == Encoding::utf8 ? std::string(sample) : utf16le_from_utf8(sample);
      const std::string once = mask_in_pieces(masker, bytes, encoding, {}, length);
      ASSERT_NE(once, bytes);
      EXPECT_EQ(mask_in_pieces(masker, once, encoding, {}, length), once);
    }
  }
}

TEST_F(MaskerTest, OneValueGetsOnePseudonymAcrossStreamsThreadsAndEncodings) {
  std::array<std::string, 4> outputs;
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < outputs.size(); ++i)
      workers.emplace_back([&, i] { outputs[i] = mask_utf8(masker, sample); });
  }
  for (const auto& output : outputs) EXPECT_EQ(output, outputs[0]);
  // Another spelling of the same value, and the same text in UTF-16LE.
  EXPECT_EQ(mask_utf8(masker, "jonathan MILLER"), mask_utf8(masker, "Jonathan Miller"));
  EXPECT_EQ(utf8_from_utf16le(mask_in_pieces(masker, utf16le_from_utf8(sample), Encoding::utf16le)), outputs[0]);

  // The map: each pseudonym once, with its original.
  const auto map = masker.map();
  EXPECT_EQ(map.size(), 10u);
  for (const auto& entry : map) {
    EXPECT_THAT(outputs[0], HasSubstr(entry.pseudonym));
    EXPECT_EQ(std::ranges::count(map, entry.pseudonym, &MapEntry::pseudonym), 1);
  }
  EXPECT_NE(std::ranges::find(map, MapEntry{mask_utf8(masker, "Jonathan Miller"), "Jonathan Miller", Kind::user}),
            map.end());
}

TEST_F(MaskerTest, SameLengthKeepsEveryLengthAndStaysConsistent) {
  const std::string bytes = utf16le_from_utf8(sample);
  const std::string masked = mask_in_pieces(masker, bytes, Encoding::utf16le, {}, Length::same);
  ASSERT_EQ(masked.size(), bytes.size());
  const std::string text = utf8_from_utf16le(masked);
  for (std::string_view original : {"DESKTOP-7QK2M", "Jonathan Miller", "jonathan.miller@gmx.net", "93.184.216.34"})
    EXPECT_THAT(text, Not(HasSubstr(original)));
  // Each line keeps its length, so every replacement kept its own.
  const auto line_lengths = [](std::string_view lines) {
    std::vector<std::size_t> lengths;
    for (std::size_t from = 0; from <= lines.size();) {
      const std::size_t end = std::min(lines.find('\n', from), lines.size());
      lengths.push_back(end - from);
      from = end + 1;
    }
    return lengths;
  };
  EXPECT_EQ(line_lengths(text), line_lengths(sample));
  const auto line_of = [&](std::string_view value) { return mask_in_pieces(masker, utf16le_from_utf8(value), Encoding::utf16le, {}, Length::same); };
  EXPECT_EQ(line_of("Jonathan Miller"), line_of("JONATHAN MILLER"));
}

// A UTF-16LE literal seen at an odd offset straddles two characters: not a match.
TEST_F(MaskerTest, Utf16MatchesOnlyOnWholeCharacters) {
  // Shifted by one byte. Built by appending, where GCC 12 warns wrongly about a concatenation.
  std::string bytes = "x";
  bytes += utf16le_from_utf8("DESKTOP-7QK2M");
  bytes += 'y';
  EXPECT_EQ(mask_in_pieces(masker, bytes, Encoding::utf16le), bytes);
  bytes = utf16le_from_utf8("on DESKTOP-7QK2M\n");
  EXPECT_NE(mask_in_pieces(masker, bytes, Encoding::utf16le), bytes);
}

// A line longer than the held-back limit is cut where a space is, and still masked.
TEST_F(MaskerTest, AVeryLongLineIsMaskedInParts) {
  std::string line;
  while (line.size() < 3 * longest_line) line += "from 93.184.216.34 on DESKTOP-7QK2M ";
  std::vector<std::size_t> cuts;
  for (std::size_t at = 4096; at < line.size(); at += 4096) cuts.push_back(at);
  const std::string masked = mask_in_pieces(masker, line, Encoding::utf8, cuts);
  EXPECT_THAT(masked, Not(HasSubstr("DESKTOP")));
  EXPECT_THAT(masked, Not(HasSubstr("93.184")));
}

TEST(MaskerCreate, RefusesAKeyOfAnotherSize) {
  const std::array<unsigned char, 16> key{};
  const auto masker = Masker::create({}, key);
  ASSERT_FALSE(masker.has_value());
  EXPECT_THAT(masker.error().text, HasSubstr("32 bytes"));
}

}  // namespace
}  // namespace vkt::privacy
