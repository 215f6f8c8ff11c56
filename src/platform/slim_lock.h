#pragma once
// A mutex and a condition variable over Windows' slim reader/writer lock and condition variable,
// for use with std::lock_guard and std::unique_lock. The standard library's, with this
// toolchain, are winpthreads' over events and semaphores: under Wine every wait and every wake
// is then a round trip to Wine's server, and the packing hands each of tens of thousands of
// small files between threads. These wait in the kernel alone (a futex under Wine).
#include <windows.h>

#include <chrono>
#include <mutex>

namespace vkt::platform {

class SlimMutex {
 public:
  SlimMutex() = default;
  SlimMutex(const SlimMutex&) = delete;
  SlimMutex& operator=(const SlimMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;

  // The guard must hold its mutex; it holds it again on return (also after a spurious wake).
  void wait(std::unique_lock<SlimMutex>& guard) {
    SleepConditionVariableSRW(&condition_, guard.mutex()->native(), INFINITE, 0);
  }
  template <class Done>
  void wait(std::unique_lock<SlimMutex>& guard, Done done) {
    while (!done()) wait(guard);
  }
  // As wait, for at most about `timeout`.
  void wait_for(std::unique_lock<SlimMutex>& guard, std::chrono::milliseconds timeout) {
    SleepConditionVariableSRW(&condition_, guard.mutex()->native(), static_cast<DWORD>(timeout.count()), 0);
  }
  void notify_one() { WakeConditionVariable(&condition_); }
  void notify_all() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace vkt::platform
