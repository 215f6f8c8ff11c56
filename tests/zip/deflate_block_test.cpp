// Blocks compressed apart and joined in order must be one raw Deflate stream that zlib's
// inflate (another implementation than the compressor's) reads back to the input and ends
// exactly at its end, with the CRC of the whole.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zip/compressibility.h"
#include "zip/deflate_block.h"

namespace {

using vkt::zip::BlockDeflater;
using vkt::zip::byte_entropy;
using vkt::zip::DeflateJob;

std::string inflate_raw(const std::vector<unsigned char>& deflated, bool* ended) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string out;
  std::vector<unsigned char> chunk(64 * 1024);
  stream.next_in = const_cast<unsigned char*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  *ended = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return out;
}

// Log-like text (compressed blocks), or bytes that do not compress (stored blocks, whose
// headers the compressor writes another way).
std::string sample(size_t size, bool random) {
  std::string out;
  std::uint32_t x = 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    if (random)
      out += static_cast<char>(x >> 24);
    else
      out += "line " + std::to_string(x % 50) + " of a log that repeats itself\n";
    if (x % 7 == 0) out += static_cast<char>(x >> 16);
  }
  out.resize(size);
  return out;
}

struct Split {
  size_t total;
  size_t block;
  bool random = false;
};

class BlockJoin : public testing::TestWithParam<Split> {};

TEST_P(BlockJoin, InflatesToTheInputWithTheCombinedCrc) {
  const auto [total, block, random] = GetParam();
  const std::string data = sample(total, random);
  BlockDeflater deflater;
  std::vector<unsigned char> joined;
  std::uint32_t crc = 0;
  size_t at = 0;
  do {
    DeflateJob job;
    const size_t size = std::min(block, total - at);
    job.input.append(reinterpret_cast<const unsigned char*>(data.data() + at), size);
    job.last = at + size == total;
    deflater.compress(job);
    ASSERT_FALSE(job.failed);
    EXPECT_EQ(job.crc, crc32(0, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<uInt>(size)));
    crc = static_cast<std::uint32_t>(crc32_combine(crc, job.crc, static_cast<z_off_t>(size)));
    joined.insert(joined.end(), job.output.data(), job.output.data() + job.output.size());
    at += size;
  } while (at < total);

  bool ended = false;
  EXPECT_EQ(inflate_raw(joined, &ended), data);
  EXPECT_TRUE(ended) << "the last block must end the stream";
  EXPECT_EQ(crc, crc32(0, reinterpret_cast<const unsigned char*>(data.data()), static_cast<uInt>(total)));
}

// Short pieces are stored without compressing; a cut falls anywhere in a block's bit stream.
INSTANTIATE_TEST_SUITE_P(Splits, BlockJoin,
                         testing::Values(Split{0, 1 << 20}, Split{1, 1 << 20}, Split{100000, 1 << 20},
                                         Split{300000, 100000}, Split{300001, 100000}, Split{200000, 20000},
                                         Split{5 << 20, 1 << 20}, Split{95, 31}, Split{1000, 32},
                                         Split{300000, 100000, true}, Split{100, 7, true},
                                         Split{3 << 20, 1 << 20, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.total) + "_in_" + std::to_string(info.param.block) +
                                  (info.param.random ? "_random" : "");
                         });

// Which pieces are stored rather than compressed. A stored piece must still inflate to its
// input and grow by no more than its block headers; every other piece must come out exactly as
// the compressor alone makes it, so that text archives do not change.
struct Piece {
  const char* name;
  std::string data;
  bool stored;
};

std::string random_bytes(size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

std::string repeated(const std::string& unit, size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

std::string utf16_text(size_t size) {
  std::string out;
  for (const char c : sample(size / 2, false)) out += {c, '\0'};
  return out;
}

std::vector<Piece> pieces() {
  const size_t mib = 1 << 20;
  return {
      {"log_text", sample(mib, false), false},
      {"utf16_text", utf16_text(mib), false},
      {"chinese_text", repeated("设备已连接，固件版本检查完成。日志已保存到缓存目录。\n", mib), false},
      {"random", random_bytes(mib, 1), true},
      {"random_short_tail", random_bytes(mib / 2 + 4097, 2), true},
      {"random_small", random_bytes(5000, 3), true},
      {"jpeg_like", "\xff\xd8\xff\xe0\x00\x10JFIF" + random_bytes(300000, 4), true},
      // Random-looking bytes that repeat: the byte values are even, but matches find them.
      {"random_block_repeated", repeated(random_bytes(4096, 5), mib), false},
      // Compressed data with a part of text in the piece: the text part is worth compressing.
      {"random_then_text", random_bytes(mib / 2, 6) + sample(mib / 2, false), false},
      {"text_then_random", sample(64 * 1024, false) + random_bytes(mib - 64 * 1024, 7), false},
      // Too short to judge: compressed as before.
      {"random_tiny", random_bytes(3000, 8), false},
      {"empty", "", false},
  };
}

class PieceChoice : public testing::TestWithParam<Piece> {};

TEST_P(PieceChoice, IncompressiblePiecesAreStoredAndTheRestCompressedAsBefore) {
  const Piece& piece = GetParam();
  vkt::zip::CompressibilityTest test;
  EXPECT_EQ(test.incompressible(reinterpret_cast<const unsigned char*>(piece.data.data()), piece.data.size()),
            piece.stored);
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "last piece" : "inner piece");
    const auto bytes = [&](DeflateJob& job) {
      job.input.append(reinterpret_cast<const unsigned char*>(piece.data.data()), piece.data.size());
      job.last = last;
    };
    DeflateJob tested, plain;
    bytes(tested);
    bytes(plain);
    BlockDeflater deflater, reference;
    deflater.compress(tested);
    reference.compress_always(plain);
    ASSERT_FALSE(tested.failed);
    ASSERT_FALSE(plain.failed);
    EXPECT_EQ(tested.crc, plain.crc);
    const std::vector<unsigned char> out(tested.output.data(), tested.output.data() + tested.output.size());
    const std::vector<unsigned char> before(plain.output.data(), plain.output.data() + plain.output.size());
    if (piece.stored) {
      // Five header bytes per stored block of up to 65,535 bytes, and the piece's end.
      EXPECT_LE(out.size(), piece.data.size() + 5 * (piece.data.size() / 65535 + 1) + 8);
    } else {
      EXPECT_EQ(out, before) << "compressed exactly as without the test";
    }
    if (last) {
      bool ended = false;
      EXPECT_EQ(inflate_raw(out, &ended), piece.data);
      EXPECT_TRUE(ended);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PieceChoice, testing::ValuesIn(pieces()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ByteEntropy, RandomBytesNearEightBitsTextFarBelow) {
  const std::string random = random_bytes(65536, 9), text = sample(65536, false);
  const auto entropy = [](const std::string& s) {
    return byte_entropy(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_GT(entropy(random), 7.99);
  EXPECT_LT(entropy(random), 8.01);
  EXPECT_LT(entropy(text), 6.0);
  EXPECT_EQ(entropy(std::string(1000, 'a')), 0.0);
}

}  // namespace
