#pragma once
// One block of an entry's data compressed on its own: it ends on a byte boundary (a sync
// marker) unless it is the entry's last block, which ends the Deflate stream. Joined in order,
// the blocks form one valid raw Deflate stream, the same whichever thread compressed which block.
// Each block is then encrypted with its entry's keys (EntryKeys).
// A block that a cheap test finds incompressible (compressibility.h) is written as stored
// Deflate blocks instead: still method 8, for every reader.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zip/block_filter.h"
#include "zip/compressibility.h"
#include "zip/zip_crypto.h"

struct libdeflate_compressor;

namespace vkt::zip {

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

struct DeflateJob;

// An entry's keys, shared by its blocks: ZipCrypto runs through the entry's data in order, so its
// blocks are encrypted one after another, by whichever thread finishes one whose predecessors
// are encrypted. Guarded by the workers' lock where there are workers.
struct EntryKeys {
  explicit EntryKeys(const ZipCrypto& keys) : keys(keys) {}
  ZipCrypto keys;
  std::uint64_t encrypted = 0;       // blocks encrypted so far
  std::vector<DeflateJob*> waiting;  // blocks compressed before their predecessors were encrypted

  // Encrypts the block, which must be the next one; the caller counts it.
  void encrypt(DeflateJob& job);
};

struct DeflateJob {
  ByteBuffer input;
  bool last = false;
  std::shared_ptr<EntryKeys> entry;
  std::uint64_t index = 0;  // the block's place in its entry
  std::shared_ptr<const BlockFilter> filter;  // its entry's, applied before it is compressed

  ByteBuffer output;  // raw Deflate, encrypted
  std::uint32_t crc = 0;  // of the block's own data
  bool failed = false;
  std::atomic<bool> done = false;  // set once the results above are complete
};

// A compressor at the default level, kept for every block (cheaper than a new one).
class BlockDeflater {
 public:
  BlockDeflater();

  // Rewrites the job's input with its filter, if any, and fills its output, crc and failed.
  void compress(DeflateJob& job);
  // The job's input as the compressor alone makes it, without the compressibility test.
  void compress_always(DeflateJob& job);

 private:
  struct Free {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor_;
  CompressibilityTest test_;
};

}  // namespace vkt::zip
