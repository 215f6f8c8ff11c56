#include "zip/deflate_workers.h"

#include <algorithm>
#include <system_error>

namespace vkt::zip {

DeflateWorkers::DeflateWorkers(unsigned count) {
  threads_.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for only means less speed.
  }
}

DeflateWorkers::~DeflateWorkers() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void DeflateWorkers::submit(DeflateJob& job) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(&job);
  }
  work_ready_.notify_one();
}

void DeflateWorkers::wait(const DeflateJob& job, BlockDeflater& helper) {
  std::unique_lock guard(lock_);
  while (!job.done.load(std::memory_order_acquire)) {
    if (queue_.empty()) {
      job_done_.wait(guard);
      continue;
    }
    compress_front(guard, helper);
  }
}

void DeflateWorkers::encrypt_in_order(DeflateJob& job) {
  std::unique_lock guard(lock_);
  encrypt_ready(guard, &job);
}

void DeflateWorkers::compress_front(std::unique_lock<std::mutex>& guard, BlockDeflater& deflater) {
  DeflateJob* job = queue_.front();
  queue_.pop_front();
  guard.unlock();
  deflater.compress(*job);
  guard.lock();
  encrypt_ready(guard, job);
}

void DeflateWorkers::encrypt_ready(std::unique_lock<std::mutex>& guard, DeflateJob* job) {
  EntryKeys& entry = *job->entry;
  while (job) {
    if (job->index != entry.encrypted) {
      entry.waiting.push_back(job);
      return;
    }
    // No other thread touches the entry's keys meanwhile: the next block waits for this count.
    guard.unlock();
    entry.encrypt(*job);
    guard.lock();
    ++entry.encrypted;
    DeflateJob* next = nullptr;
    if (const auto waiting = std::ranges::find(entry.waiting, entry.encrypted, &DeflateJob::index);
        waiting != entry.waiting.end()) {
      next = *waiting;
      entry.waiting.erase(waiting);
    }
    // Once it is done the writer may recycle the job, and with its last block the entry's keys
    // go: only a block still to encrypt keeps them.
    job->done.store(true, std::memory_order_release);
    job_done_.notify_all();
    job = next;
  }
}

void DeflateWorkers::run() {
  BlockDeflater deflater;
  std::unique_lock guard(lock_);
  for (;;) {
    work_ready_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    compress_front(guard, deflater);
  }
}

}  // namespace vkt::zip
