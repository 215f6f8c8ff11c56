// Base64 without padding, Bech32 and the age keys built on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/age_keys.h"
#include "seal/base64.h"
#include "seal/bech32.h"
#include "seal/payload.h"

namespace vkt::seal {
namespace {

// The conversion to unsigned char keeps the byte, so "\xff" becomes 255 even where char is signed.
std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648's test vectors, without their padding.
TEST(Base64, EncodesAndDecodesTheStandardVectorsWithoutPadding) {
  // The last two cases reach the alphabet's final characters. FF FE FD splits into the six-bit
  // values 63, 63, 59, 61, written "//79"; FB EF gives 62, 62 and, with two zero bits added, 60,
  // written "++8".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8"}};
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), text) << plain;
    EXPECT_EQ(decode_base64(text), bytes_of(plain)) << text;
  }
}

// Each byte sequence has exactly one accepted text. "Zh" would give the same byte as "Zg", but its
// four leftover bits are 0001 instead of zero. A single character left over, as in "Z" or "Zm9vY",
// holds only six bits and can't make a byte. Padding, white space and the URL alphabet's "-" and
// "_" are refused as well.
TEST(Base64, RefusesEveryOtherTextOfTheSameBytes) {
  for (const std::string_view text : {"Zg==", "Zg=", "Zh", "Zm9=", "Z", "Zm9vY", "Zm9v!", "Zm 9v",
                                      "Zm9v\n", "Zm-_", "\xc3\xa4"})
    EXPECT_EQ(decode_base64(text), std::nullopt) << text;
}

TEST(Bech32, ReadsTheValidVectorsOfItsDefinitionAndWritesThemBack) {
  // The separator is the last "1" in the text, so the long prefix may hold one of its own. The six
  // characters at the end are the checksum, which leaves "a12uel5l" with no data at all.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a12uel5l", "a"},
      {"A12UEL5L", "a"},
      {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
       "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio"},
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", "abcdef"},
      {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "split"}};
  for (const auto& [text, prefix] : cases) {
    const auto decoded = decode_bech32(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(decoded->prefix, prefix);
    // The decoder takes text all in capitals but returns the prefix in small letters, and the
    // encoder writes small letters, so the round trip is compared with the lowered text. The cast
    // to unsigned char matters because tolower is undefined for a negative char.
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(encode_bech32(decoded->prefix, decoded->data), lower);
  }
}

TEST(Bech32, RefusesTheInvalidVectorsOfItsDefinition) {
  // Among these are a missing separator, an empty prefix, a "b" outside the alphabet, a checksum
  // that is too short or wrong, and mixed case. The literal with \x7f is split in two because the
  // hex escape would otherwise take in the "1a" that follows.
  for (const std::string_view text :
       {"pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "de1lg7wt\xff", "A1G7SGD8", "10a06t8", "1qzzfhee",
        "a12UEL5L", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxx", "\x7f" "1axkwrx", "a1"})
    EXPECT_EQ(decode_bech32(text), std::nullopt) << text;
}

// The pair of the format's own description; `age-keygen -y` derives the same public key.
constexpr std::string_view example_identity =
    "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX";
constexpr std::string_view example_recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

// The public key derived from the secret has to equal the one decoded from the recipient's text,
// and writing that key out again has to give the same text.
TEST(AgeKeys, AnIdentityGivesItsRecipient) {
  const auto identity = parse_identity(example_identity);
  ASSERT_TRUE(identity) << identity.error().text;
  const auto recipient = parse_recipient(example_recipient);
  ASSERT_TRUE(recipient) << recipient.error().text;
  EXPECT_EQ(identity->recipient, recipient->key);
  EXPECT_EQ(recipient_text(*recipient), example_recipient);
}

TEST(AgeKeys, RefusesWhatIsNoKeyOfItsKind) {
  // Replaces the "v" at index 20 with "q". The length and the alphabet still fit, so only the
  // checksum can tell; Bech32 detects every single changed character.
  const std::string changed = std::string(example_recipient.substr(0, 20)) + "q" + std::string(example_recipient.substr(21));
  std::string upper(example_recipient);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The text in capitals is valid Bech32, yet it is refused: a recipient is accepted in small
  // letters only.
  for (const std::string_view text : {std::string_view(changed), std::string_view(upper), example_identity,
                                      example_recipient.substr(0, 40), std::string_view(""),
                                      std::string_view("age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq")}) {
    EXPECT_FALSE(parse_recipient(text)) << text;
  }
  // The reverse of the rule for recipients: an identity in small letters is refused although its
  // Bech32 is valid.
  const std::string lower_identity = [] {
    std::string s(example_identity);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  for (const std::string_view text : {example_recipient, std::string_view(lower_identity), example_identity.substr(0, 60)})
    EXPECT_FALSE(parse_identity(text)) << text;
  // A recipient's error shows it; an identity's never shows the secret.
  EXPECT_NE(parse_recipient(changed).error().text.find(changed), std::string::npos);
  // "GFPYY" is the start of the secret part, right after "AGE-SECRET-KEY-1", so finding it in the
  // message would mean that the secret leaks into error output.
  EXPECT_EQ(parse_identity(example_identity.substr(0, 60)).error().text.find("GFPYY"), std::string::npos);
}

TEST(AgeKeys, RefusesEveryPointOfLowOrder) {
  // 0, 1, the two points of order 8, p - 1, and p and p + 1 (0 and 1 again), each also with the
  // top bit set, which the exchange ignores: it gives all zeros with any secret, so no key pair
  // has such a key (age says "low order point"). The first is the Bech32 text of 32 zero bytes.
  for (const std::string_view text : {
           "age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5cu47z",
           "age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqzqqsuwj9m",
           "age1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj7vrya",
           "age1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqzqqk67yly",
           "age1ur4h5lpmgxu2u9jku0a0r87ydtdqnr0tnsetrlvxvgz3vh6fhqqqzyt4v9",
           "age1ur4h5lpmgxu2u9jku0a0r87ydtdqnr0tnsetrlvxvgz3vh6fhzqqxqejhu",
           "age1t7wft09r2zxzfvwsk92eeql0tvzyghxytqwgapkcyf8dm5ylz9ts6wm9s8",
           "age1t7wft09r2zxzfvwsk92eeql0tvzyghxytqwgapkcyf8dm5ylz8ts72fzt7",
           "age1anlllllllllllllllllllllllllllllllllllllllllllllllals4n2t7m",
           "age1anllllllllllllllllllllllllllllllllllllllllllllllllls3hcv9z",
           "age1ahlllllllllllllllllllllllllllllllllllllllllllllllalsn46ayy",
           "age1ahlllllllllllllllllllllllllllllllllllllllllllllllllsh3g6la",
           "age1amlllllllllllllllllllllllllllllllllllllllllllllllalselrwrv",
           "age1amlllllllllllllllllllllllllllllllllllllllllllllllllsam3fc4",
       }) {
    // Adds the text to the message of any failure below, including the ASSERT that ends the test.
    SCOPED_TRACE(text);
    const auto recipient = parse_recipient(text);
    ASSERT_FALSE(recipient);
    // The message has to name the low order, which shows that the text got past the prefix and
    // checksum checks and was refused for its point.
    EXPECT_NE(recipient.error().text.find(text), std::string::npos);
    EXPECT_NE(recipient.error().text.find("low order"), std::string::npos);
  }
}

TEST(AgeKeys, AnIdentityFileSkipsCommentsAndBlankLinesAndNamesABadLine) {
  // Mixes CRLF and LF line ends and includes a line of two spaces, which counts as blank. The
  // recipient in the comment must not be read as a key.
  const std::string file = "# created: 2026-12-16T07:26:40Z\r\n# public key: " + std::string(example_recipient) +
                           "\n\n  \n" + std::string(example_identity) + "\r\n";
  const auto identities = parse_identity_file(file);
  ASSERT_TRUE(identities) << identities.error().text;
  ASSERT_EQ(identities->size(), 1u);

  // A file without any key is an error, not an empty list. Line numbers start at 1 and count
  // comment lines too. In the last case the first line is a good key, but the space before the
  // second one makes the whole file fail.
  const std::pair<std::string, std::string> refused[] = {
      {"", "no age secret key"},
      {"# only a comment\n", "no age secret key"},
      {"# key\n" + std::string(example_recipient) + "\n", "line 2 holds no age secret key"},
      {std::string(example_identity) + "\n " + std::string(example_identity) + "\n", "line 2"},
  };
  for (const auto& [text, message] : refused) {
    const auto parsed = parse_identity_file(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().text.find(message), std::string::npos) << parsed.error().text;
  }
}

// The chunk's index big-endian in the first 11 bytes, the last chunk's mark in the 12th.
TEST(PayloadChunks, NonceIsTheBigEndianIndexAndTheLastMark) {
  EXPECT_EQ(chunk_nonce(0, false), Nonce12{});
  // The eight index bytes sit at the end of the 11-byte field, so three zero bytes come first and
  // the mark follows the lowest byte. Index 0x100 puts its 1 at position 9, with a zero low byte
  // at position 10.
  EXPECT_EQ(chunk_nonce(0x0102030405060708, true), (Nonce12{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1}));
  EXPECT_EQ(chunk_nonce(0x100, false), (Nonce12{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(PayloadChunks, LayoutFollowsFromTheSealedSize) {
  struct Case {
    std::uint64_t sealed, chunks, plain;
  };
  // Each sealed chunk is 16 bytes longer than its plain text, so 16 bytes are one chunk of an
  // empty payload. With sealed_chunk_size + 17 the second chunk holds 17 - 16 = 1 byte. A payload
  // of exactly three full chunks ends with a full one, with no empty chunk after it.
  const Case cases[] = {{16, 1, 0}, {17, 1, 1}, {sealed_chunk_size, 1, chunk_size},
                        {sealed_chunk_size + 17, 2, chunk_size + 1}, {3 * sealed_chunk_size, 3, 3 * chunk_size}};
  for (const auto& c : cases) {
    const auto layout = payload_layout(c.sealed);
    ASSERT_TRUE(layout) << c.sealed;
    EXPECT_EQ(layout->chunks, c.chunks) << c.sealed;
    EXPECT_EQ(layout->plain_size, c.plain) << c.sealed;
  }
  // Below 16 bytes there is no room for even an empty chunk, alone or after a full one. A
  // remainder of exactly 16 would be an empty last chunk, which is accepted only when it is the
  // whole payload.
  for (const std::uint64_t sealed : {std::uint64_t{0}, std::uint64_t{15}, std::uint64_t{sealed_chunk_size + 16},
                                     std::uint64_t{sealed_chunk_size + 3}})
    EXPECT_FALSE(payload_layout(sealed)) << sealed;
}

}  // namespace
}  // namespace vkt::seal
