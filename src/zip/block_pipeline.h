#pragma once
// The way from the caller's bytes to compressed and encrypted blocks, in call order: each entry's
// data is cut into blocks, each block compressed on its own (by the worker threads when there are
// any, else at once on the calling thread) and encrypted in the entry's order, and entry starts
// and blocks come out in the order they went in. The amount queued ahead of the writing is
// bounded, and used buffers are kept for the next blocks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zip/deflate_block.h"
#include "zip/deflate_workers.h"
#include "zip/entry_cipher.h"
#include "zip/entry_options.h"

namespace vkt::zip {

class BlockPipeline {
 public:
  // One item of the archive's output: an entry's start (no job), or a block of its data.
  struct Item {
    std::string name;
    EntryOptions options;
    EntryCipher::Header header{};  // encrypted
    std::unique_ptr<DeflateJob> job;
  };

  // `threads` compress (already limited by the caller); 1 keeps all the work on this thread.
  explicit BlockPipeline(unsigned threads);

  // The input side. Queues the start of an entry, after ending the open one; its data is
  // encrypted with `cipher.keys`.
  void start_entry(std::string name, const EntryOptions& options, const EntryCipher::Start& cipher);
  bool entry_open() const { return entry_open_; }
  // The open entry's current block with room for more data, after handing it over to compression
  // when it is full; the room is what `block()` can take up to its capacity (never nothing).
  size_t make_room();
  ByteBuffer& block() { return filling_->input; }
  // Hands over the open entry's last block; nothing without an open entry.
  void end_entry();

  // The output side. The oldest item when it can go out: a block must be compressed, which is
  // waited for (helping the workers) when `wait` is set or too much is queued. Null when the
  // queue is empty or its oldest block is still being compressed.
  Item* front(bool wait);
  // Drops the oldest item, keeping its buffer for a later block.
  void pop_front();

 private:
  std::unique_ptr<DeflateJob> first_block();
  std::unique_ptr<DeflateJob> next_block();
  void recycle(std::unique_ptr<DeflateJob> job);
  void submit(std::unique_ptr<DeflateJob> job, bool last);
  void encrypt_here(DeflateJob& job);
  bool over_budget() const;

  // Moves what the filter cuts off a full block to the start of the next one.
  void carry_over(DeflateJob& full, DeflateJob& next);
  void begin_filter(const DeflateJob& first);

  bool entry_open_ = false;
  std::shared_ptr<BlockFilter> filter_;  // the open entry's
  bool filter_begun_ = false;
  std::shared_ptr<EntryKeys> entry_keys_;  // the open entry's
  std::uint64_t blocks_submitted_ = 0;     // of the open entry
  std::unique_ptr<DeflateJob> filling_;    // the open entry's block being filled
  // Blocks already used, kept for the next ones (full-size ones for large files, first-size ones
  // for small files): fresh buffers cost a page fault per page, which shows in the system time.
  std::vector<std::unique_ptr<DeflateJob>> spare_, small_spare_;
  size_t max_spare_ = 0;

  std::deque<Item> queue_;  // started entries and blocks, oldest first
  size_t queued_bytes_ = 0, queued_jobs_ = 0;
  size_t max_queued_bytes_ = 0, max_queued_jobs_ = 0;

  // The caller's own deflater: all the compression without threads, and help while it waits
  // with them. Declared last, the threads are joined first, while every job they may hold is
  // still alive.
  BlockDeflater own_deflater_;
  std::unique_ptr<DeflateWorkers> workers_;
};

}  // namespace vkt::zip
