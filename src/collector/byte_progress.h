#pragma once
// The progress of a step that moves many bytes (packing, copying): bytes done against bytes to
// do, reported in at most a fixed number of steps so that a large profile does not flood the
// window with events.
#include <cstdint>
#include <functional>

#include "platform/error.h"

namespace vkt {

class ByteProgress {
 public:
  // Receives the fraction done; a failure (the window is gone) ends the step.
  using Report = std::function<Result<void>(float fraction)>;
  // Asked at every count whether the step may go on, so that a stop is seen between two
  // pieces, not only at the next step; a failure ends the step.
  using Check = std::function<Result<void>()>;
  static constexpr int default_steps = 50;

  ByteProgress(Report report, std::uint64_t total, Check keep_going = {}, int steps = default_steps)
      : report_(std::move(report)), keep_going_(std::move(keep_going)), total_(total), steps_(steps) {}

  // Counts bytes done; reports when the fraction has reached the next step. Bytes beyond the
  // total (a file that grew since it was listed) count as the end.
  Result<void> add(std::uint64_t bytes);

 private:
  Report report_;
  Check keep_going_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int steps_;
  int reported_ = 0;
};

}  // namespace vkt
