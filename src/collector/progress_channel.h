#pragma once
// The unbounded multi-producer channel that carries a run's progress to the window. Sending
// never blocks; it fails only when the receiving end is gone.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"

namespace vkt {

struct ProgressEvent {
  std::string text;
  float progress = 0.0f;
};

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<ProgressEvent> queue;
  bool receiver_alive = true;
};
}  // namespace detail

class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  // Fails with "sending on a closed channel" once the receiver has been dropped.
  Result<void> send(ProgressEvent event) const;
  Result<void> send(std::string text, float progress) const { return send(ProgressEvent{std::move(text), progress}); }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class ProgressReceiver {
 public:
  explicit ProgressReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ProgressReceiver(ProgressReceiver&&) = default;
  ProgressReceiver& operator=(ProgressReceiver&&) = default;
  ~ProgressReceiver();
  // The oldest waiting event, without blocking.
  std::optional<ProgressEvent> try_receive();

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<ProgressSender, ProgressReceiver> make_progress_channel();

}  // namespace vkt
