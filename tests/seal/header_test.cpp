// The header's text: written as the format lays it out, and read back from hostile bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/age_header.h"

namespace vkt::seal {
namespace {

// The span borrows the characters without copying them. A temporary such as `header + "payload"`
// lives until its full expression ends, so it outlasts the parse_header call but not the
// statement.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// 43 unpadded base64 characters carry 258 bits: 32 bytes and two spare bits, which have to be zero
// for the text to be canonical. The stanza body and the MAC below have the same length.
constexpr std::string_view share = "TEiF0ypqr+bpvcqXNyCVJpL7OuwPdVwPL7KQEbFDOCc";
constexpr std::string_view body = "EmECAEcKN+n/Vs9SbWiV+Hu0r+E8R77DdWYyd83nw7U";
constexpr std::string_view mac = "--- QbEwdWirchS37UUOPh7uVddRiOaWjFwRUpaQ4Q+Z1RE\n";
const std::string full_line(64, 'A');

// Puts the stanzas between a valid version line and a well-formed MAC line, so a refusal comes
// from the stanza text alone.
std::string header_with(std::string_view stanzas) {
  return std::string(version_line) + std::string(stanzas) + std::string(mac);
}

TEST(AgeHeader, BodiesWrapAt64ColumnsAndEndWithAShorterLine) {
  // Each case pairs a body size with its expected lines. 47 bytes are 376 bits, so 63 characters
  // without padding; 49 bytes fill one line with 48 and leave one byte, written as `AA`. A
  // multiple of 48, zero included, ends on an empty line, since a line shorter than 64 is what
  // marks the end of a body.
  const std::pair<size_t, std::string> cases[] = {
      {0, "\n"},                                                // an empty body: one empty line
      {47, std::string(63, 'A') + "\n"},                        // 63 characters
      {48, full_line + "\n\n"},                                 // a full line, then an empty one
      {49, full_line + "\nAA\n"},
      {96, full_line + "\n" + full_line + "\n\n"}};
  for (const auto& [size, lines] : cases) {
    const Stanza stanza{{"test", "a1"}, std::vector<unsigned char>(size, 0)};
    const std::string before_mac = header_before_mac(std::span(&stanza, 1));
    EXPECT_EQ(before_mac, std::string(version_line) + "-> test a1\n" + lines + "---") << size;
    // Zeros will do, because parse_header decodes the MAC without checking it: that takes the file
    // key.
    const std::array<unsigned char, 32> no_mac{};
    const std::string header = finish_header(before_mac, no_mac);
    // The trailing text stands for the payload: `length` must stop at the header's end, while
    // `mac_covers` stops earlier, right after the three dashes and before the space and the MAC.
    const auto parsed = parse_header(bytes_of(header + "payload"));
    ASSERT_TRUE(parsed) << parsed.error().text;
    ASSERT_EQ(parsed->stanzas.size(), 1u);
    EXPECT_EQ(parsed->stanzas[0].arguments, (std::vector<std::string>{"test", "a1"}));
    EXPECT_EQ(parsed->stanzas[0].body, stanza.body);
    EXPECT_EQ(parsed->mac_covers, before_mac.size());
    EXPECT_EQ(parsed->length, header.size());
  }
}

TEST(AgeHeader, ReadsSeveralStanzasAndTheMac) {
  const std::string header =
      header_with("-> X25519 " + std::string(share) + "\n" + std::string(body) + "\n-> grease-x \\a ~\n\n");
  const auto parsed = parse_header(bytes_of(header));
  ASSERT_TRUE(parsed) << parsed.error().text;
  ASSERT_EQ(parsed->stanzas.size(), 2u);
  EXPECT_EQ(parsed->stanzas[1].arguments, (std::vector<std::string>{"grease-x", "\\a", "~"}));
  EXPECT_TRUE(parsed->stanzas[1].body.empty());
  EXPECT_EQ(parsed->stanzas[0].body.size(), 32u);
  EXPECT_EQ(parsed->mac[0], 0x41);  // "QbEw" starts with 0x41 0xb1
  EXPECT_EQ(parsed->mac[1], 0xb1);
}

TEST(AgeHeader, RefusesHostileHeaders) {
  const std::string stanza = "-> X25519 " + std::string(share) + "\n" + std::string(body) + "\n";
  struct Case {
    std::string bytes;
    std::string_view fault;
    bool cut = false;
  };
  // A header that merely ends too early is marked cut; one whose bytes are wrong is not. `QUF`
  // decodes to two bytes with the spare bits 01, so it is not canonical, while `QUE` would be; the
  // MAC ending in `RF` fails the same way. When nothing shorter follows a full line, the MAC line
  // is taken for the next body line and refused as such.
  const Case cases[] = {
      {"", "without its MAC line", true},
      {"age-encryption.org/v1", "without its MAC line", true},
      {std::string(version_line) + stanza, "without its MAC line", true},
      {std::string(version_line) + "-> X25519 " + std::string(share) + "\n" + full_line + "\n", "without", true},
      {"age-encryption.org/v2\n" + stanza + std::string(mac), "another version"},
      {"age-encryption.org/v1 \n" + stanza + std::string(mac), "another version"},
      {"PK\x03\x04 a zip\n", "does not begin with the seal's version line"},
      {header_with(""), "no recipient stanza"},
      {header_with("->X25519 a\n\n"), "neither a stanza nor the MAC line"},
      {header_with("-> \n\n"), "invalid stanza argument"},
      {header_with("-> X25519  a\n\n"), "invalid stanza argument"},
      {header_with("-> X25519 a \n\n"), "invalid stanza argument"},
      {header_with("-> X25519 \xc3\xa4\n\n"), "invalid stanza argument"},
      {header_with("-> X25519 a\n" + full_line + "A\n"), "no body line"},
      {header_with("-> X25519 a\nAAA=\n"), "no body line"},
      {header_with("-> X25519 a\nAAA \n"), "no body line"},
      {header_with("-> X25519 a\nQUF\n"), "not canonical base64"},
      {header_with("-> X25519 a\n" + full_line + "\nQUF\n"), "not canonical base64"},
      {header_with("-> X25519 a\n" + full_line + "\n"), "no body line"},  // no final short line
      {std::string(version_line) + stanza + "---\n", "MAC line is malformed"},
      {std::string(version_line) + stanza + "--- QbEwdWirchS37UUOPh7uVddRiOaWjFwRUpaQ4Q+Z1R\n", "MAC line is malformed"},
      {std::string(version_line) + stanza + "---  QbEwdWirchS37UUOPh7uVddRiOaWjFwRUpaQ4Q+Z1RE\n", "MAC line is malformed"},
      {std::string(version_line) + stanza + "--- QbEwdWirchS37UUOPh7uVddRiOaWjFwRUpaQ4Q+Z1RF\n", "MAC line is malformed"},
      {std::string(version_line) + stanza + "--- QbEwdWirchS37UUOPh7uVddRiOaWjFwRUpaQ4Q+Z1RE \n", "MAC line is malformed"},
      {std::string(version_line) + "\r\n" + stanza + std::string(mac), "neither a stanza nor the MAC line"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_header(bytes_of(c.bytes));
    ASSERT_FALSE(parsed) << c.bytes;
    EXPECT_NE(parsed.error().text.find(c.fault), std::string::npos) << c.bytes << "\n" << parsed.error().text;
    EXPECT_EQ(parsed.error().cut, c.cut) << c.bytes;
  }
}

}  // namespace
}  // namespace vkt::seal
