// A stream sealed by the sealer and read back at any offset by the reader, at the sizes where
// the chunks change, and every way a sealed file can be damaged or cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "seal/bech32.h"
#include "seal/sealed_reader.h"
#include "seal/sealer.h"

namespace vkt::seal {
namespace {

using Bytes = std::vector<unsigned char>;

struct KeyPair {
  Identity identity;
  Recipient recipient;
};

// Makes the same pair for the same seed on every platform, as the standard fixes mt19937's output.
// The secret goes through its text form, so that parse_identity builds the identity and supplies
// the matching recipient.
KeyPair make_key_pair(unsigned seed) {
  std::array<unsigned char, 32> secret{};
  std::mt19937 random(seed);
  for (auto& byte : secret) byte = static_cast<unsigned char>(random());
  std::string text = encode_bech32("age-secret-key-", secret);
  // Bech32 computes its checksum over the lower-case form and forbids mixed case, so the finished
  // text is raised as a whole, not the prefix alone.
  std::ranges::transform(text, text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  auto identity = parse_identity(text);
  EXPECT_TRUE(identity) << identity.error().text;
  Recipient recipient{identity->recipient};
  return {std::move(*identity), recipient};
}

Bytes plain_bytes(size_t size) {
  Bytes bytes(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Seals in pieces of `piece` bytes, as a writer hands them over.
Bytes seal(const Bytes& plain, std::span<const Recipient> recipients, size_t piece = 10000) {
  Bytes out;
  auto sealer = Sealer::start(recipients, out);
  EXPECT_TRUE(sealer) << sealer.error().text;
  for (size_t at = 0; at < plain.size(); at += piece)
    sealer->add(std::span(plain).subspan(at, std::min(piece, plain.size() - at)), out);
  // Needed even for empty input, where the loop never runs: the sealed stream then still gets its
  // one chunk. start, add and finish share one output buffer, so they have to be called in the
  // order of the file.
  sealer->finish(out);
  return out;
}

// The callback holds a reference to the sealed bytes, so they must outlive the returned reader for
// as long as it reads.
Result<SealedReader> open(const Bytes& sealed, std::span<const Identity> identities) {
  auto read = [&sealed](std::uint64_t offset, std::span<unsigned char> into) -> Result<size_t> {
    // Comes before the subtraction below, which would wrap around for an offset past the end. With
    // 100 bytes, offset 95 and room for 10, the next lines copy 5.
    if (offset >= sealed.size()) return 0;
    const size_t take = std::min<size_t>(into.size(), sealed.size() - static_cast<size_t>(offset));
    std::copy_n(sealed.begin() + static_cast<std::ptrdiff_t>(offset), take, into.begin());
    return take;
  };
  return SealedReader::open(read, sealed.size(), identities);
}

// The buffer is sized by what the reader reports, so a wrong size() shows up in the caller's
// comparison. The count from read_at is not looked at: bytes left unfilled stay zero and are left
// for that comparison to find.
Bytes read_all(SealedReader& reader, size_t piece) {
  Bytes out(static_cast<size_t>(reader.size()));
  for (size_t at = 0; at < out.size(); at += piece) {
    const auto got = reader.read_at(at, std::span(out).subspan(at, std::min(piece, out.size() - at)));
    EXPECT_TRUE(got) << got.error().text;
  }
  return out;
}

// Finds the MAC line by its dashes at a line start, which no earlier header line has: stanza lines
// begin with `-> ` and standard base64 has no dash. The result is the offset of the payload's
// nonce.
size_t header_length(const Bytes& sealed) {
  const std::string_view text(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  return text.find('\n', text.find("\n---") + 1) + 1;
}

// Built once and kept for the whole run, so spans over its identity stay valid.
const KeyPair& support_key() {
  static const KeyPair pair = make_key_pair(1);
  return pair;
}

TEST(Seal, ARecipientOfLowOrderFailsTheSealAtOnce) {
  // Handed over without the key check: every ephemeral secret gives all zeros with such a key,
  // so drawing another never helps. The seal fails, naming the key, and writes nothing.
  PublicKey one{};
  one[0] = 1;
  for (const PublicKey& key : {PublicKey{}, one}) {
    // The good key comes first, so the empty output below also shows that no stanza for it is left
    // behind when a later key fails.
    const Recipient recipients[] = {support_key().recipient, Recipient{key}};
    Bytes out;
    const auto sealer = Sealer::start(recipients, out);
    ASSERT_FALSE(sealer);
    EXPECT_NE(sealer.error().text.find(recipient_text(Recipient{key})), std::string::npos) << sealer.error().text;
    EXPECT_TRUE(out.empty());
  }
}

TEST(Seal, ReadsBackEverySizeWhereTheChunksChange) {
  const Recipient recipients[] = {support_key().recipient};
  for (const size_t size : {size_t{0}, size_t{1}, chunk_size - 1, chunk_size, chunk_size + 1, 2 * chunk_size,
                            3 * chunk_size + 12345}) {
    const Bytes plain = plain_bytes(size);
    // Odd sizes go in as pieces of 7777 bytes and even ones as pieces two chunks long, so chunks
    // get completed across calls and one call can also fill several.
    const Bytes sealed = seal(plain, recipients, size % 2 ? 7777 : chunk_size * 2);
    // Rounded up, with at least one chunk: sizes 0 and chunk_size give 1, chunk_size + 1 gives 2.
    // A full last chunk is not followed by an empty one.
    const size_t chunks = std::max<size_t>(1, (size + chunk_size - 1) / chunk_size);
    EXPECT_EQ(sealed.size(), header_length(sealed) + payload_nonce_size + size + chunks * aead_tag_size) << size;
    auto reader = open(sealed, std::span(&support_key().identity, 1));
    ASSERT_TRUE(reader) << size << ": " << reader.error().text;
    EXPECT_EQ(reader->size(), size);
    EXPECT_EQ(reader->chunks(), chunks);
    EXPECT_TRUE(reader->verify());
    EXPECT_EQ(read_all(*reader, 1000), plain) << size;
    // Three bytes more than a chunk, so each further piece starts three bytes later within its
    // chunk and the reads span boundaries.
    EXPECT_EQ(read_all(*reader, chunk_size + 3), plain) << size;
  }
}

TEST(Seal, ReadsAcrossChunkBoundariesAndStopsAtTheEnd) {
  const Recipient recipients[] = {support_key().recipient};
  const Bytes plain = plain_bytes(2 * chunk_size + 100);
  const Bytes sealed = seal(plain, recipients);
  auto reader = open(sealed, std::span(&support_key().identity, 1));
  ASSERT_TRUE(reader) << reader.error().text;
  // With 5 bytes wanted, the first offset takes 1 byte from chunk 1 and 4 from chunk 2, the second
  // takes 2 and 3, and the third finds a single byte left. The step back to 0 shows that reading
  // does not depend on rising offsets.
  const std::uint64_t offsets[] = {chunk_size - 1, 2 * chunk_size - 2, 2 * chunk_size + 99, 0, chunk_size};
  for (const std::uint64_t offset : offsets) {
    Bytes got(5);
    const auto read = reader->read_at(offset, got);
    ASSERT_TRUE(read) << read.error().text;
    const size_t expected = std::min<size_t>(5, plain.size() - offset);
    EXPECT_EQ(*read, expected) << offset;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(expected),
                           plain.begin() + static_cast<std::ptrdiff_t>(offset)))
        << offset;
  }
  Bytes past(4);
  EXPECT_EQ(reader->read_at(plain.size(), past), 0u);
}

TEST(Seal, EachOfSeveralRecipientsOpensItAndOthersDoNot) {
  const KeyPair first = make_key_pair(2), second = make_key_pair(3), stranger = make_key_pair(4);
  const Recipient recipients[] = {first.recipient, second.recipient};
  const Bytes plain = plain_bytes(1000);
  const Bytes sealed = seal(plain, recipients);
  for (const KeyPair* pair : {&first, &second}) {
    auto reader = open(sealed, std::span(&pair->identity, 1));
    ASSERT_TRUE(reader) << reader.error().text;
    EXPECT_EQ(reader->stanzas(), 2u);
    EXPECT_EQ(read_all(*reader, 333), plain);
  }
  const auto refused = open(sealed, std::span(&stranger.identity, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, no_matching_key_text);
  const auto without = open(sealed, {});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().text, no_identity_text);
}

TEST(Seal, EverySealHasItsOwnFileKeyAndNonce) {
  const Recipient recipients[] = {support_key().recipient};
  const Bytes plain = plain_bytes(100);
  const Bytes a = seal(plain, recipients), b = seal(plain, recipients);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  // Both headers have the same length, so one offset serves both. Comparing from there shows that
  // the payloads differ, not just the headers.
  const size_t start = header_length(a);
  EXPECT_FALSE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(start), a.end(), b.begin() + static_cast<std::ptrdiff_t>(start)));
}

// Damage anywhere is refused and named as the seal's: the header, a chunk, the last chunk, a cut.
TEST(Seal, RefusesAndNamesEveryDamage) {
  const Recipient recipients[] = {support_key().recipient};
  const Bytes plain = plain_bytes(3 * chunk_size + 500);
  const Bytes sealed = seal(plain, recipients);
  const size_t header = header_length(sealed);
  const size_t payload = header + payload_nonce_size;
  const size_t mac_line = std::string_view(reinterpret_cast<const char*>(sealed.data()), header).find("\n---") + 1;

  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;
    std::string fault;
    bool on_open = true;  // refused when opened, else only by verify()
  };
  const auto flip = [](size_t at, unsigned char bit = 1) { return [=](Bytes& b) { b[at] ^= bit; }; };
  // Another base64 character in the middle of a base64 text: the text stays canonical.
  const auto swap = [](size_t at) { return [=](Bytes& b) { b[at] = b[at] == 'A' ? 'B' : 'A'; }; };
  const auto cut = [](size_t size) { return [=](Bytes& b) { b.resize(size); }; };
  // sizeof counts the literal's closing zero, so the flip lands on the type's second character and
  // makes `X35519`, which no key matches. The share starts at 32, after 22 bytes of version line
  // and 10 of `-> X25519 `, so 40 lies inside it. Stanza damage shows as no matching key rather
  // than a bad MAC, because the file key that the MAC check needs comes out of the stanza first.
  // Opening checks the last chunk, so a flipped nonce shows there, while damage in chunks 1 and 3
  // waits for verify().
  const Case cases[] = {
      {"version line", flip(3), "the seal's header is damaged: the file does not begin"},
      {"stanza type", flip(sizeof("age-encryption.org/v1\n-> ")), "none of the given keys opens it"},
      {"ephemeral share", swap(40), "none of the given keys opens it"},
      {"wrapped file key", swap(mac_line - 10), "none of the given keys opens it"},
      {"MAC", swap(mac_line + 10), "the seal's header is damaged: its MAC does not match"},
      {"payload nonce", flip(header + 3), "the seal is damaged or cut: its last chunk (chunk 4 of 4) does not open"},
      {"first chunk", flip(payload + 100), "the seal is damaged: chunk 1 of 4 (bytes " + std::to_string(payload), false},
      {"third chunk's tag", flip(payload + 3 * sealed_chunk_size - 1), "chunk 3 of 4", false},
      {"last chunk", flip(sealed.size() - 200), "its last chunk (chunk 4 of 4) does not open"},
      {"cut at a chunk's end", cut(payload + 3 * sealed_chunk_size),
       "the seal is cut: it ends after chunk 3 of 3, which is not its last chunk"},
      {"cut inside the last chunk", cut(sealed.size() - 1), "does not open"},
      {"cut inside a tag", cut(payload + 2 * sealed_chunk_size + 5), "the seal is cut: it ends inside chunk 3"},
      {"cut after the nonce", cut(payload), "the seal is cut: it ends before its first chunk"},
      {"cut inside the nonce", cut(payload - 1), "the seal is cut: it ends inside its payload's nonce"},
      {"cut inside the header", cut(mac_line + 5), "the seal is cut inside its header"},
      {"an empty last chunk", [&](Bytes& b) { b.resize(payload + 3 * sealed_chunk_size + aead_tag_size); },
       "its last chunk (chunk 4) is empty"},
      {"bytes after the end", [](Bytes& b) { b.push_back(0); }, "its last chunk (chunk 4 of 4) does not open"},
  };
  for (const auto& c : cases) {
    Bytes damaged = sealed;
    c.damage(damaged);
    auto reader = open(damaged, std::span(&support_key().identity, 1));
    if (!c.on_open) {
      ASSERT_TRUE(reader) << c.name << ": " << reader.error().text;
      const auto verified = reader->verify();
      ASSERT_FALSE(verified) << c.name;
      EXPECT_NE(verified.error().text.find(c.fault), std::string::npos) << c.name << ": " << verified.error().text;
      continue;
    }
    ASSERT_FALSE(reader) << c.name;
    EXPECT_NE(reader.error().text.find(c.fault), std::string::npos) << c.name << ": " << reader.error().text;
  }
}

}  // namespace
}  // namespace vkt::seal
