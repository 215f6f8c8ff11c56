#pragma once
// The unbounded multi-producer channel that carries a run's progress to the window. Sending
// never blocks; it fails only when the receiving end is gone. The receiver can wait for the
// next event, or poll; either way it learns that the work is done when every sending end is
// gone and nothing is queued.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "texts/texts.h"

namespace vkt {

struct ProgressEvent {
  // As the run words it: what the log and vkt-collect's JSON carry, whatever the language.
  std::string text;
  float progress = 0.0f;
  // What the text says, for a receiver to show in its own language, and the value of the
  // key's "{}" (a product name, a path, an error).
  std::optional<TextKey> key = std::nullopt;
  std::string argument = {};
};

// The event's text as a user of `language` reads it: its key translated, else its text.
std::string shown_text(const ProgressEvent& event, const TextTable& texts, std::string_view language);

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;  // an event arrived or the last sender went away
  std::deque<ProgressEvent> queue;
  bool receiver_alive = true;
  int senders = 0;
  // Called after every event and when the last sender has gone: how a receiver that does not
  // wait on the channel (a window's message loop) learns that there is something to take.
  std::function<void()> wake;
};
}  // namespace detail

class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<detail::ChannelState> state);
  ProgressSender(const ProgressSender& other);
  ProgressSender(ProgressSender&& other) noexcept;
  ProgressSender& operator=(ProgressSender other) noexcept;
  ~ProgressSender();

  // Fails with "sending on a closed channel" once the receiver has been dropped.
  Result<void> send(ProgressEvent event) const;
  Result<void> send(std::string text, float progress) const { return send(ProgressEvent{std::move(text), progress}); }
  // A step of the run: its key, worded as the run words it (`run_text`), and the key's value.
  Result<void> send(TextKey key, float progress, std::string argument = {}) const;

  // Fails like `send` once the receiver has been dropped, without sending anything: long work
  // asks it between two events to learn that nobody waits for it any more.
  Result<void> check_open() const;

  // A sender for one step of the run: the step's own fractions 0..1 (clamped) arrive as
  // `begin`..`end` of the run, so the run's progress never goes back. Nested slots compose.
  ProgressSender within(float begin, float end) const;

 private:
  struct Slot {
    float begin, end;
  };
  ProgressSender(std::shared_ptr<detail::ChannelState> state, std::optional<Slot> slot);
  void detach();
  float map(float fraction) const;

  std::shared_ptr<detail::ChannelState> state_;
  std::optional<Slot> slot_;  // none: fractions pass unchanged, -1.0 included
};

class ProgressReceiver {
 public:
  explicit ProgressReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  ProgressReceiver(ProgressReceiver&&) = default;
  ProgressReceiver& operator=(ProgressReceiver&&) = default;
  ~ProgressReceiver();
  // The oldest waiting event, without blocking.
  std::optional<ProgressEvent> try_receive();
  // Whether every sending end (every copy) is gone; events may still wait.
  bool closed() const;
  // Whether every sending end is gone and every event has been taken: the work that sent them
  // is over and nothing of it is left to apply.
  bool drained() const;
  // The oldest event, waiting for one to arrive; nothing once the queue is empty and every
  // sending end (every copy) is gone, which is how the receiver learns that the work is done.
  std::optional<ProgressEvent> receive();

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<ProgressSender, ProgressReceiver> make_progress_channel(std::function<void()> wake = {});

}  // namespace vkt
