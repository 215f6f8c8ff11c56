#include "zip/block_pipeline.h"

#include <algorithm>
#include <utility>

namespace vkt::zip {
namespace {

// Blocks are large enough that compressing each without its predecessor's window costs little
// (about 0.3 % of size), and small enough that a big file keeps every thread busy.
constexpr size_t block_size = 1 << 20;
// Work queued ahead of the writing, per compressing thread: bounds the memory, whatever the
// size or number of the files.
constexpr size_t queued_bytes_per_thread = 3 * block_size;
constexpr size_t queued_jobs_per_thread = 16;
// The first block of an entry grows as data comes: small files stay small in memory.
constexpr size_t first_reserve = 64 * 1024;
// A block smaller than this is compressed on the calling thread at once: waking a worker for it
// and learning that it is done cost more (two calls to the system, under Wine two round trips
// to its server) than compressing a small file's few kilobytes.
constexpr size_t handed_over_size = 32 * 1024;

std::unique_ptr<DeflateJob> take(std::vector<std::unique_ptr<DeflateJob>>& from) {
  auto job = std::move(from.back());
  from.pop_back();
  return job;
}

}  // namespace

BlockPipeline::BlockPipeline(unsigned threads) {
  if (threads > 1) {
    workers_ = std::make_unique<DeflateWorkers>(threads);
    if (workers_->size() == 0) workers_.reset();
  }
  const size_t compressing = workers_ ? workers_->size() : 1;
  max_queued_bytes_ = compressing * queued_bytes_per_thread;
  max_queued_jobs_ = compressing * queued_jobs_per_thread;
  max_spare_ = max_queued_bytes_ / block_size + compressing + 2;
}

void BlockPipeline::start_entry(std::string name, const EntryOptions& options, const EntryCipher::Start& cipher) {
  end_entry();
  queue_.push_back({std::move(name), options, cipher.header, nullptr});
  entry_keys_ = std::make_shared<EntryKeys>(cipher.keys);
  filter_ = options.filter;
  filter_begun_ = false;
  blocks_submitted_ = 0;
  entry_open_ = true;
  filling_ = first_block();
}

std::unique_ptr<DeflateJob> BlockPipeline::first_block() {
  if (!small_spare_.empty()) return take(small_spare_);
  auto job = std::make_unique<DeflateJob>();
  job->input.reserve(first_reserve);
  return job;
}

// The next block of the same entry, a full-size one.
std::unique_ptr<DeflateJob> BlockPipeline::next_block() {
  if (!spare_.empty()) return take(spare_);
  auto job = std::make_unique<DeflateJob>();
  job->input.reserve(block_size);
  return job;
}

void BlockPipeline::recycle(std::unique_ptr<DeflateJob> job) {
  const size_t capacity = job->input.capacity();
  auto& pool = capacity >= block_size ? spare_ : small_spare_;
  if ((&pool == &small_spare_ && capacity != first_reserve) || pool.size() >= max_spare_) return;
  job->input.clear();
  job->output.clear();
  job->entry.reset();
  job->filter.reset();
  job->last = job->failed = false;
  job->done.store(false, std::memory_order_relaxed);
  pool.push_back(std::move(job));
}

// A block that outgrows its first buffer moves into a full-size one when one is spare.
size_t BlockPipeline::make_room() {
  if (filling_->input.size() == block_size) {
    auto full = std::exchange(filling_, next_block());
    carry_over(*full, *filling_);
    submit(std::move(full), false);
  }
  if (filling_->input.size() == filling_->input.capacity()) {
    if (!spare_.empty()) {
      auto bigger = take(spare_);
      bigger->input.append(filling_->input.data(), filling_->input.size());
      recycle(std::exchange(filling_, std::move(bigger)));
    } else {
      filling_->input.reserve(std::min(block_size, std::max(first_reserve, 2 * filling_->input.capacity())));
    }
  }
  return std::min(filling_->input.capacity(), block_size) - filling_->input.size();
}

void BlockPipeline::begin_filter(const DeflateJob& first) {
  if (!filter_ || filter_begun_) return;
  filter_begun_ = true;
  filter_->begin({first.input.data(), first.input.size()});
}

void BlockPipeline::carry_over(DeflateJob& full, DeflateJob& next) {
  if (!filter_) return;
  begin_filter(full);
  const size_t size = full.input.size();
  const size_t kept = filter_->cut({full.input.data(), size});
  if (kept == 0 || kept >= size) return;
  next.input.append(full.input.data() + kept, size - kept);
  full.input.resize(kept);
}

void BlockPipeline::end_entry() {
  if (!entry_open_) return;
  entry_open_ = false;
  begin_filter(*filling_);
  submit(std::move(filling_), true);
  filter_.reset();
}

void BlockPipeline::submit(std::unique_ptr<DeflateJob> job, bool last) {
  job->last = last;
  job->entry = entry_keys_;
  job->index = blocks_submitted_++;
  job->filter = filter_;
  if (workers_ && job->input.size() >= handed_over_size) {
    workers_->submit(*job);
  } else {
    own_deflater_.compress(*job);
    encrypt_here(*job);
  }
  queued_bytes_ += job->input.capacity();
  ++queued_jobs_;
  queue_.push_back({{}, {}, {}, std::move(job)});
}

// An entry's first block is encrypted at once: no other block of the entry has been handed over
// yet, so no other thread can use its keys. A later one goes in the entry's order with the
// blocks the workers have.
void BlockPipeline::encrypt_here(DeflateJob& job) {
  if (workers_ && job.index > 0) return workers_->encrypt_in_order(job);
  job.entry->encrypt(job);
  ++job.entry->encrypted;
  job.done.store(true, std::memory_order_relaxed);
}

bool BlockPipeline::over_budget() const {
  return queued_bytes_ > max_queued_bytes_ || queued_jobs_ > max_queued_jobs_;
}

BlockPipeline::Item* BlockPipeline::front(bool wait) {
  if (queue_.empty()) return nullptr;
  Item& item = queue_.front();
  if (item.job && !item.job->done.load(std::memory_order_acquire)) {
    if (!wait && !over_budget()) return nullptr;
    workers_->wait(*item.job, own_deflater_);
  }
  return &item;
}

void BlockPipeline::pop_front() {
  Item& item = queue_.front();
  if (item.job) {
    queued_bytes_ -= item.job->input.capacity();
    --queued_jobs_;
    recycle(std::move(item.job));
  }
  queue_.pop_front();
}

}  // namespace vkt::zip
