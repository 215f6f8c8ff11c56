// Blocks compressed apart and joined in order must be one raw Deflate stream that zlib's
// inflate (another implementation than the compressor's) reads back to the input and ends
// exactly at its end, with the CRC of the whole.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zip/deflate_block.h"

namespace {

using vkt::zip::BlockDeflater;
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

}  // namespace
