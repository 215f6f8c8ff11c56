// The reader's two transformations on their own: ZipCrypto decryption against our encryption,
// and zlib's inflate of raw Deflate data fed in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include "zip/entry_decipher.h"
#include "zip/inflater.h"
#include "zip/zip_crypto.h"

namespace vkt::zip {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An entry's encrypted bytes as the writer makes them: header (11 bytes, then the check byte)
// and data, through one key schedule.
Bytes encrypted_entry(std::string_view password, unsigned char check_byte, std::string_view data) {
  Bytes out = bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b");
  out.push_back(check_byte);
  out.insert(out.end(), data.begin(), data.end());
  ZipCrypto(password).encrypt(out.data(), out.size());
  return out;
}

TEST(EntryDecipher, OpensWhatTheCipherEncryptedWithTheSamePassword) {
  const std::string data = "2026-12-16 ERROR service stopped\n";
  Bytes entry = encrypted_entry("vkt-dev-password", 0x9c, data);
  const std::span<const unsigned char, 12> header(entry.data(), 12);

  EntryDecipher right("vkt-dev-password", header);
  EXPECT_TRUE(right.accepted(0x9c));
  EXPECT_FALSE(right.accepted(0x9d));
  Bytes body(entry.begin() + 12, entry.end());
  EXPECT_NE(body, bytes(data));
  // In pieces, as the reader decrypts block by block.
  right.decrypt(body.data(), 5);
  right.decrypt(body.data() + 5, body.size() - 5);
  EXPECT_EQ(body, bytes(data));

  EXPECT_FALSE(EntryDecipher("another-password", header).accepted(0x9c));
}

Bytes raw_deflate(const Bytes& data) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Feeds `compressed` in pieces of `piece` bytes with an output room of `room`; the output, or
// the error.
Result<Bytes> inflate_all(Inflater& inflater, const Bytes& compressed, size_t piece, size_t room) {
  Bytes out, buffer(room);
  bool ended = false;
  for (size_t at = 0; at < compressed.size() && !ended;) {
    const size_t size = std::min(piece, compressed.size() - at);
    std::span<const unsigned char> rest(compressed.data() + at, size);
    at += size;
    while (!ended) {
      VKT_TRY_ASSIGN(const auto step, inflater.inflate(rest, buffer));
      rest = rest.subspan(step.consumed);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(step.produced));
      ended = step.ended;
      if (rest.empty() && step.produced < room) break;
    }
  }
  if (!ended) return fail("the stream did not end");
  return out;
}

TEST(Inflater, InflatesRawDeflateFedInAnyPieces) {
  Bytes data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<unsigned char>(i % 251 ^ (i / 97)));
  const Bytes compressed = raw_deflate(data);
  auto inflater = Inflater::create();
  ASSERT_TRUE(inflater);
  for (const auto& [piece, room] : std::array<std::pair<size_t, size_t>, 3>{{{compressed.size(), 1 << 16}, {1, 7}, {333, 1000}}}) {
    inflater->reset();
    const auto out = inflate_all(*inflater, compressed, piece, room);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, data) << piece << " " << room;
  }
}

TEST(Inflater, DamagedDataIsAnErrorThatSaysSo) {
  auto inflater = Inflater::create();
  ASSERT_TRUE(inflater);
  // Block type 3 does not exist.
  const auto out = inflate_all(*inflater, Bytes{0x07, 0x00}, 2, 64);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "invalid compressed data (invalid block type)");
  // After a reset the same state reads a good stream again.
  inflater->reset();
  const auto good = inflate_all(*inflater, raw_deflate(bytes("again")), 100, 64);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, bytes("again"));
}

}  // namespace
}  // namespace vkt::zip
