#include "collector/progress_channel.h"

#include <algorithm>

namespace vkt {

Result<void> ProgressSender::send(ProgressEvent event) const {
  event.progress = map(event.progress);
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return fail("sending on a closed channel");
  state_->queue.push_back(std::move(event));
  return {};
}

ProgressSender ProgressSender::within(float begin, float end) const {
  return ProgressSender(state_, Slot{map(begin), map(end)});
}

float ProgressSender::map(float fraction) const {
  if (!slot_) return fraction;
  if (!(fraction > 0.0f)) return slot_->begin;  // NaN too
  if (fraction >= 1.0f) return slot_->end;      // exactly the end: the next slot starts there
  return std::min(slot_->begin + fraction * (slot_->end - slot_->begin), slot_->end);
}

ProgressReceiver::~ProgressReceiver() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<ProgressEvent> ProgressReceiver::try_receive() {
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  ProgressEvent event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

std::pair<ProgressSender, ProgressReceiver> make_progress_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {ProgressSender(state), ProgressReceiver(state)};
}

}  // namespace vkt
