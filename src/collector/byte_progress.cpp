/*
 * Turns running byte counts into rising step reports, checking for a stop first.
 */
#include "collector/byte_progress.h"

#include <algorithm>

namespace vkt {

Result<void> ByteProgress::add(std::uint64_t bytes) {
  done_ += bytes;
  if (keep_going_) VKT_TRY(keep_going_());
  if (!report_ || total_ == 0 || reported_ == steps_) return {};
  // Rounds down: 7 of 200 bytes in 50 steps give step 1, reported as 0.02.
  const auto step =
      static_cast<int>(std::min<std::uint64_t>(steps_, done_ * static_cast<std::uint64_t>(steps_) / total_));
  if (step <= reported_) return {};
  reported_ = step;
  return report_(static_cast<float>(step) / static_cast<float>(steps_));
}

}  // namespace vkt
