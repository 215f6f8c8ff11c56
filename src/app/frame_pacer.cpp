#include "app/frame_pacer.h"

namespace vkt {

FramePacer::Clock::duration FramePacer::wait_after_present(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    last_release_ = now;
    return Clock::duration::zero();
  }
  auto wait = period_ - (now - last_release_);
  // Waits shorter than the timer's resolution are not worth a sleep.
  if (wait < std::chrono::milliseconds(1)) wait = Clock::duration::zero();
  last_release_ = now + wait;
  return wait;
}

}  // namespace vkt
