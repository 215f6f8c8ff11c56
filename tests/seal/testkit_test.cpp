// Every vector of the age format's community test set (testkit/README.md) read through the
// reader as vkt-inspect reads a package: what each file's "expect:" line says must happen, the
// plain bytes' SHA-256 matching where it opens. Seals of a kind this reader does not open (age's
// text armor, a passphrase, a post-quantum key) fail as not supported, never as damage and
// never by opening.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "seal/sealed_reader.h"
#include "testkit_vectors.h"
#include "zip/inflater.h"

namespace vkt::seal {
namespace {

using Bytes = std::vector<unsigned char>;

// The outcomes as the vectors name them, and this reader's own for what it does not open.
enum class Outcome { success, header_failure, hmac_failure, payload_failure, no_match, unsupported };

std::string name_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::success: return "success";
    case Outcome::header_failure: return "header failure";
    case Outcome::hmac_failure: return "HMAC failure";
    case Outcome::payload_failure: return "payload failure";
    case Outcome::no_match: return "no match";
    case Outcome::unsupported: return "not supported";
  }
  return "?";
}

std::optional<Outcome> outcome_named(std::string_view name) {
  for (const auto outcome : {Outcome::success, Outcome::header_failure, Outcome::hmac_failure,
                             Outcome::payload_failure, Outcome::no_match})
    if (name_of(outcome) == name) return outcome;
  return std::nullopt;
}

// The reader's error, as the outcome it is: the first start of its text that matches.
Outcome outcome_of(const Error& error) {
  static const std::pair<std::string_view, Outcome> starts[] = {
      {unsupported_seal, Outcome::unsupported},
      {no_matching_key_text, Outcome::no_match},
      {no_identity_text, Outcome::no_match},  // no key given: none opens it
      {"the seal's header is damaged: its MAC does not match", Outcome::hmac_failure},
      {"the seal's header", Outcome::header_failure},
      {"the seal is cut inside its header", Outcome::header_failure},
      {"the seal is cut: it ends inside its payload's nonce", Outcome::header_failure},  // age counts it so
      {"the seal is", Outcome::payload_failure},  // its chunks: cut or damaged
  };
  for (const auto& [start, outcome] : starts)
    if (error.text.starts_with(start)) return outcome;
  ADD_FAILURE() << "an error of no known kind: " << error.text;
  return Outcome::header_failure;
}

// The few vectors named for a kind this reader does not open that fail as something else
// first, as age itself would fail them.
const std::map<std::string_view, Outcome> fails_before_its_kind_shows = {
    {"armor_garbage_leading", Outcome::header_failure},      // garbage before the armor: no seal at all
    {"hybrid_x25519_arg", Outcome::header_failure},          // its only stanza, X25519, has a share too long
    {"hybrid_not_canonical_body", Outcome::header_failure},  // a stanza body in another base64 text
    {"scrypt_not_canonical_body", Outcome::header_failure},
    {"hybrid_uppercase", Outcome::no_match},  // "MLKEM768X25519" is no type of age's: someone else's stanza
    {"scrypt_uppercase", Outcome::no_match},
};

struct Vector {
  std::map<std::string, std::vector<std::string>> fields;  // the header lines, by name
  Bytes file;                                               // the age file
};

std::string_view text_of(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes inflated(std::span<const unsigned char> zlib_stream) {
  // A zlib stream is a raw Deflate stream after a two-byte header.
  auto inflater = zip::Inflater::create();
  EXPECT_TRUE(inflater) << inflater.error().text;
  Bytes out;
  auto in = zlib_stream.subspan(std::min<size_t>(2, zlib_stream.size()));
  for (;;) {
    Bytes piece(1 << 16);
    const auto step = inflater->inflate(in, piece);
    if (!step) {
      ADD_FAILURE() << step.error().text;
      return out;
    }
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(step->produced));
    in = in.subspan(step->consumed);
    if (step->ended) return out;
    if (step->consumed == 0 && step->produced == 0) {
      ADD_FAILURE() << "the vector's zlib stream is cut";
      return out;
    }
  }
}

Vector parse_vector(std::span<const unsigned char> bytes) {
  Vector vector;
  const std::string_view text = text_of(bytes);
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "no empty line after the vector's header";
      return vector;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    const size_t colon = line.find(": ");
    vector.fields[std::string(line.substr(0, colon))].emplace_back(line.substr(colon + 2));
  }
  const auto rest = bytes.subspan(at);
  if (vector.fields.contains("compressed")) {
    EXPECT_EQ(vector.fields["compressed"].front(), "zlib");
    vector.file = inflated(rest);
  } else {
    vector.file.assign(rest.begin(), rest.end());
  }
  return vector;
}

std::string hex(std::span<const unsigned char> bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    out += "0123456789abcdef"[byte >> 4];
    out += "0123456789abcdef"[byte & 15];
  }
  return out;
}

// The outcome of reading the file whole, as vkt-inspect does: opened, every chunk checked, then
// read; with the plain bytes' SHA-256 on success.
Outcome read_through(const Bytes& file, std::span<const Identity> identities, std::string& sha256) {
  auto read = [&file](std::uint64_t offset, std::span<unsigned char> into) -> Result<size_t> {
    if (offset >= file.size()) return 0;
    const size_t take = std::min<size_t>(into.size(), file.size() - static_cast<size_t>(offset));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), take, into.begin());
    return take;
  };
  auto reader = SealedReader::open(read, file.size(), identities);
  if (!reader) return outcome_of(reader.error());
  if (auto verified = reader->verify(); !verified) return outcome_of(verified.error());
  Bytes plain(static_cast<size_t>(reader->size()));
  const auto got = reader->read_at(0, plain);
  if (!got) return outcome_of(got.error());
  EXPECT_EQ(*got, plain.size());
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), plain.data(), plain.size());
  sha256 = hex(digest);
  return Outcome::success;
}

bool is_unsupported_kind(std::string_view name) {
  return name.starts_with("armor_") || name.starts_with("scrypt") || name.starts_with("hybrid");
}

TEST(AgeTestkit, EveryVectorReadsAsItsExpectLineSays) {
  const auto vectors = test::testkit_vectors();
  EXPECT_EQ(vectors.size(), 143u) << "the whole set";
  for (const auto& embedded : vectors) {
    SCOPED_TRACE(embedded.name);
    Vector vector = parse_vector(embedded.bytes);
    ASSERT_EQ(vector.fields["expect"].size(), 1u);
    const std::string& expect_line = vector.fields["expect"].front();

    // The post-quantum vectors' own keys are of a kind this reader does not take.
    std::vector<Identity> identities;
    for (const auto& text : vector.fields["identity"]) {
      auto identity = parse_identity(text);
      if (identity)
        identities.push_back(std::move(*identity));
      else
        ASSERT_TRUE(text.starts_with("AGE-SECRET-KEY-PQ-")) << text;
    }

    Outcome expected;
    if (is_unsupported_kind(embedded.name)) {
      const auto earlier = fails_before_its_kind_shows.find(embedded.name);
      expected = earlier == fails_before_its_kind_shows.end() ? Outcome::unsupported : earlier->second;
    } else {
      const auto named = outcome_named(expect_line);
      ASSERT_TRUE(named) << "expect: " << expect_line;
      expected = *named;
    }
    std::string sha256;
    const Outcome outcome = read_through(vector.file, identities, sha256);
    EXPECT_EQ(name_of(outcome), name_of(expected)) << "the file expects " << expect_line;
    if (outcome == Outcome::success && expected == Outcome::success) {
      ASSERT_EQ(vector.fields["payload"].size(), 1u);
      EXPECT_EQ(sha256, vector.fields["payload"].front()) << "the plain bytes differ";
    }
  }
}

}  // namespace
}  // namespace vkt::seal
