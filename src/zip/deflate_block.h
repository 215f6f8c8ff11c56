#pragma once
// One block of an entry's data compressed on its own, the way pigz splits a stream: the block
// is primed with the previous block's last 32 KiB, and ends on a byte boundary (a sync flush)
// unless it is the entry's last block, which ends the Deflate stream. Joined in order, the
// blocks form one valid raw Deflate stream, the same whichever thread compressed which block.
#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vkt::zip {

// Deflate's window: what a block may refer back to.
inline constexpr size_t dictionary_size = 32 * 1024;

// Bytes that are not zeroed when the buffer grows: every byte is written before it is read.
class ByteBuffer {
 public:
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Keeps the content.
  void reserve(size_t capacity);
  void resize(size_t size) {
    reserve(size);
    size_ = size;
  }
  void clear() { size_ = 0; }
  void append(const unsigned char* bytes, size_t count);

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

struct DeflateJob {
  ByteBuffer input;  // the dictionary, then the block's own data
  size_t dictionary = 0;
  bool last = false;

  ByteBuffer output;  // raw Deflate
  std::uint32_t crc = 0;  // of the block's own data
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
