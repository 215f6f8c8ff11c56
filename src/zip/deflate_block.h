#pragma once
// One block of an entry's data compressed on its own, the way pigz splits a stream: the block
// is primed with the previous block's last 32 KiB, and ends on a byte boundary (a sync flush)
// unless it is the entry's last block, which ends the Deflate stream. Joined in order, the
// blocks form one valid raw Deflate stream, the same whichever thread compressed which block.
#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkt::zip {

// Deflate's window: what a block may refer back to.
inline constexpr size_t dictionary_size = 32 * 1024;

struct DeflateJob {
  std::vector<unsigned char> input;  // the dictionary, then the block's own data
  size_t dictionary = 0;
  bool last = false;

  std::vector<unsigned char> output;  // raw Deflate
  std::uint32_t crc = 0;              // of the block's own data
  bool failed = false;
  std::atomic<bool> done = false;  // set once the results above are complete

  size_t data_size() const { return input.size() - dictionary; }
};

// A Deflate stream at the default level, reset for every block (cheaper than a new one).
class BlockDeflater {
 public:
  BlockDeflater();
  ~BlockDeflater();
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Fills the job's output, crc and failed.
  void compress(DeflateJob& job);

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace vkt::zip
