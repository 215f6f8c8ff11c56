#pragma once
// Keeps the continuous redraw at about 60 frames a second where presenting a frame does not wait
// for the display (no vertical sync, a minimised window, a virtual X server), so an idle window
// does not keep a processor core busy. Where presenting does wait, frames already arrive at the
// display's pace and no extra wait is added.
#include <chrono>

namespace vkt {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FramePacer(Clock::duration period = std::chrono::microseconds(16'667)) : period_(period) {}

  // Called right after a frame was presented: how long to wait before the next frame begins.
  Clock::duration wait_after_present(Clock::time_point now);

 private:
  Clock::duration period_;
  Clock::time_point last_release_{};
  bool started_ = false;
};

}  // namespace vkt
