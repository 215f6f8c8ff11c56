#include "zip/deflate_block.h"

#include <cstring>

namespace vkt::zip {

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
  if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
  bytes_ = std::move(bigger);
  capacity_ = capacity;
}

void ByteBuffer::append(const unsigned char* bytes, size_t count) {
  reserve(size_ + count);
  if (count) std::memcpy(bytes_.get() + size_, bytes, count);
  size_ += count;
}

BlockDeflater::BlockDeflater() {
  ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
  if (ready_) deflateEnd(&stream_);
}

void BlockDeflater::compress(DeflateJob& job) {
  const size_t size = job.data_size();
  const unsigned char* data = job.input.data() + job.dictionary;
  job.crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
  job.failed = true;
  if (!ready_ || deflateReset(&stream_) != Z_OK) return;
  if (job.dictionary &&
      deflateSetDictionary(&stream_, job.input.data(), static_cast<uInt>(job.dictionary)) != Z_OK)
    return;
  // The bound covers the data; a sync flush adds at most a few bytes more.
  job.output.resize(deflateBound(&stream_, static_cast<uLong>(size)) + 16);
  stream_.next_in = const_cast<unsigned char*>(data);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = job.output.data();
  stream_.avail_out = static_cast<uInt>(job.output.size());
  const int status = deflate(&stream_, job.last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete = job.last ? status == Z_STREAM_END : status == Z_OK && stream_.avail_out > 0;
  if (!complete || stream_.avail_in != 0) return;
  job.output.resize(job.output.size() - stream_.avail_out);
  job.failed = false;
}

}  // namespace vkt::zip
