#pragma once
// The threads that compress and encrypt blocks ahead of the archive's writer. They are owned by
// the writer and joined when it goes; jobs already handed over are finished first.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/deflate_block.h"

namespace vkt::zip {

class DeflateWorkers {
 public:
  explicit DeflateWorkers(unsigned count);
  ~DeflateWorkers();
  DeflateWorkers(const DeflateWorkers&) = delete;
  DeflateWorkers& operator=(const DeflateWorkers&) = delete;

  // How many threads could be started; none means the caller compresses by itself.
  size_t size() const { return threads_.size(); }
  // The job must stay alive until wait() has returned for it or the workers are gone.
  void submit(DeflateJob& job);
  // Encrypts a job the caller compressed itself, in its entry's order with the workers' jobs:
  // at once when its predecessors are encrypted, else by the thread that encrypts the last of them.
  void encrypt_in_order(DeflateJob& job);
  // Until the job is done, the waiting thread compresses jobs no worker has started yet
  // (with its own deflater) rather than sit idle.
  void wait(const DeflateJob& job, BlockDeflater& helper);

 private:
  void run();
  // Takes the oldest queued job and compresses and encrypts it with the lock released.
  void compress_front(std::unique_lock<std::mutex>& guard, BlockDeflater& deflater);
  // Encrypts the compressed job if it is its entry's next, and then every block of the entry
  // that was waiting for it; else leaves it waiting. Each encrypted job is done.
  void encrypt_ready(std::unique_lock<std::mutex>& guard, DeflateJob* job);

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<DeflateJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: started after, and joined before, the rest
};

}  // namespace vkt::zip
