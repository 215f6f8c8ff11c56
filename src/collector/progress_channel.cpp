/*
 * Passes progress events from senders to a receiver through a shared ChannelState guarded by one
 * mutex. A send scales the fraction, queues the event and signals both the condition variable and
 * the wake callback; the receiver polls or waits. The count of senders tells the receiver when the
 * work is over, and receiver_alive tells the senders when nobody listens, so copies, moves and
 * detach must keep that count exact.
 */
#include "collector/progress_channel.h"

#include <algorithm>

#include "collector/run_texts.h"

namespace vkt {
namespace {

// The caller holds the mutex and has checked that the queue is not empty: front() on an empty
// deque is undefined.
std::optional<ProgressEvent> pop_front(std::deque<ProgressEvent>& queue) {
  ProgressEvent event = std::move(queue.front());
  queue.pop_front();
  return event;
}

}  // namespace

ProgressSender::ProgressSender(std::shared_ptr<detail::ChannelState> state)
    : ProgressSender(std::move(state), std::nullopt) {}

ProgressSender::ProgressSender(std::shared_ptr<detail::ChannelState> state, std::optional<Slot> slot)
    : state_(std::move(state)), slot_(slot) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

ProgressSender::ProgressSender(const ProgressSender& other) : ProgressSender(other.state_, other.slot_) {}

// Takes over the other sender's place in the count, so the count stays as it is; the null state
// left behind makes the other's detach do nothing.
ProgressSender::ProgressSender(ProgressSender&& other) noexcept
    : state_(std::move(other.state_)), slot_(other.slot_) {}

// The by-value argument is already counted before detach gives up the old place, so assigning a
// sender to itself cannot bring the count to zero.
ProgressSender& ProgressSender::operator=(ProgressSender other) noexcept {
  detach();
  state_ = std::move(other.state_);
  slot_ = other.slot_;
  return *this;
}

ProgressSender::~ProgressSender() { detach(); }

void ProgressSender::detach() {
  if (!state_) return;  // moved from
  bool last = false;
  {
    std::lock_guard lock(state_->mutex);
    last = --state_->senders == 0;
    if (last) state_->changed.notify_all();
  }
  // Called with the mutex released, so a callback that takes events at once does not deadlock;
  // state_ is reset only afterwards because it keeps the callback alive.
  if (last && state_->wake) state_->wake();
  state_.reset();
}

Result<void> ProgressSender::send(ProgressEvent event) const {
  if (!state_) return fail("sending on a closed channel");
  event.progress = map(event.progress);
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return fail("sending on a closed channel");
    state_->queue.push_back(std::move(event));
    state_->changed.notify_all();
  }
  if (state_->wake) state_->wake();
  return {};
}

Result<void> ProgressSender::send(TextKey key, float progress, std::string argument) const {
  std::string text = fill_placeholder(run_text(key), argument);
  return send(ProgressEvent{std::move(text), progress, key, std::move(argument)});
}

Result<void> ProgressSender::check_open() const {
  if (!state_) return fail("sending on a closed channel");
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return fail("sending on a closed channel");
  return {};
}

ProgressSender ProgressSender::within(float begin, float end) const {
  // Both ends go through this sender's own slot: within(0.5, 1) on a slot of 0.2 to 0.6 gives 0.4
  // to 0.6.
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
  return pop_front(state_->queue);
}

bool ProgressReceiver::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->senders == 0;
}

bool ProgressReceiver::drained() const {
  std::lock_guard lock(state_->mutex);
  return state_->senders == 0 && state_->queue.empty();
}

std::optional<ProgressEvent> ProgressReceiver::receive() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  // Empty after the wait means that no sender is left; events still queued at that point are
  // handed out first.
  if (state_->queue.empty()) return std::nullopt;
  return pop_front(state_->queue);
}

std::pair<ProgressSender, ProgressReceiver> make_progress_channel(std::function<void()> wake) {
  auto state = std::make_shared<detail::ChannelState>();
  state->wake = std::move(wake);
  return {ProgressSender(state), ProgressReceiver(state)};
}

std::string shown_text(const ProgressEvent& event, const TextTable& texts, std::string_view language) {
  if (!event.key) return event.text;
  return fill_placeholder(lookup(texts, language, *event.key), event.argument);
}

}  // namespace vkt
