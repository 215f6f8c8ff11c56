/*
 * Turns one block of input into a raw Deflate piece with its CRC-32. Both the storing and the
 * compressing path size the output to its bound, write, then cut it to the written length.
 * Encryption covers exactly that length, so it must come after compression.
 */
#include "zip/deflate_block.h"

#include <libdeflate.h>

#include <cstring>

#include "zip/deflate_piece.h"

namespace vkt::zip {

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
  if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
  bytes_ = std::move(bigger);
  capacity_ = capacity;
}

// The source must not lie in this buffer: growing frees the old array before the copy.
void ByteBuffer::append(const unsigned char* bytes, size_t count) {
  reserve(size_ + count);
  if (count) std::memcpy(bytes_.get() + size_, bytes, count);
  size_ += count;
}

void EntryKeys::encrypt(DeflateJob& job) { keys.encrypt(job.output.data(), job.output.size()); }

namespace {
// The level every writer of this format defaults to, the same as zlib's and Info-ZIP's.
constexpr int default_level = 6;
}  // namespace

void BlockDeflater::Free::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

BlockDeflater::BlockDeflater() : compressor_(libdeflate_alloc_compressor(default_level)) {}

void BlockDeflater::compress(DeflateJob& job) {
  // Comes first, so that the test, the CRC-32 and the output all see the rewritten bytes.
  if (job.filter) job.filter->rewrite(job.input);
  if (!test_.incompressible(job.input.data(), job.input.size())) return compress_always(job);
  const size_t size = job.input.size();
  job.crc = libdeflate_crc32(0, job.input.data(), size);
  job.output.resize(vkt_store_piece_bound(size));
  const size_t written = vkt_store_piece(job.input.data(), size, job.output.data(), job.output.size(), job.last);
  job.output.resize(written);
  // Even an empty block gets an end marker, so 0 means too little room.
  job.failed = written == 0;
}

void BlockDeflater::compress_always(DeflateJob& job) {
  const size_t size = job.input.size();
  job.crc = libdeflate_crc32(0, job.input.data(), size);
  // Stays set on both early returns: no compressor, or output that did not fit.
  job.failed = true;
  if (!compressor_) return;
  job.output.resize(vkt_deflate_piece_bound(compressor_.get(), size));
  const size_t written = vkt_deflate_piece(compressor_.get(), job.input.data(), size, job.output.data(),
                                           job.output.size(), job.last);
  if (written == 0) return;
  job.output.resize(written);
  job.failed = false;
}

}  // namespace vkt::zip
