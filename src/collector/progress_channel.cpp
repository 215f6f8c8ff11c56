#include "collector/progress_channel.h"

namespace vkt {
namespace {

std::optional<ProgressEvent> pop_front(std::deque<ProgressEvent>& queue) {
  ProgressEvent event = std::move(queue.front());
  queue.pop_front();
  return event;
}

}  // namespace

ProgressSender::ProgressSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

ProgressSender::ProgressSender(const ProgressSender& other) : ProgressSender(other.state_) {}

ProgressSender::ProgressSender(ProgressSender&& other) noexcept : state_(std::move(other.state_)) {}

ProgressSender& ProgressSender::operator=(ProgressSender other) noexcept {
  detach();
  state_ = std::move(other.state_);
  return *this;
}

ProgressSender::~ProgressSender() { detach(); }

void ProgressSender::detach() {
  if (!state_) return;  // moved from
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->changed.notify_all();
  }
  state_.reset();
}

Result<void> ProgressSender::send(ProgressEvent event) const {
  if (!state_) return fail("sending on a closed channel");
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return fail("sending on a closed channel");
  state_->queue.push_back(std::move(event));
  state_->changed.notify_all();
  return {};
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
  return pop_front(state_->queue);
}

std::optional<ProgressEvent> ProgressReceiver::receive() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (state_->queue.empty()) return std::nullopt;
  return pop_front(state_->queue);
}

std::pair<ProgressSender, ProgressReceiver> make_progress_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {ProgressSender(state), ProgressReceiver(state)};
}

}  // namespace vkt
