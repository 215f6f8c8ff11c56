#pragma once
// A progress channel for one test: its events can be read back, and the window side can be
// dropped at any moment so that the next send fails.
#include <optional>
#include <ostream>
#include <vector>

#include "collector/progress_channel.h"

namespace vkt {

inline bool operator==(const ProgressEvent& a, const ProgressEvent& b) {
  return a.text == b.text && a.progress == b.progress && a.key == b.key && a.argument == b.argument;
}
inline void PrintTo(const ProgressEvent& event, std::ostream* out) {
  *out << "(\"" << event.text << "\", " << event.progress << ", "
       << (event.key ? key_name(*event.key) : std::string_view("no key")) << ", \"" << event.argument << "\")";
}

}  // namespace vkt

namespace vkt::test {

class TestChannel {
 public:
  TestChannel() : TestChannel(make_progress_channel()) {}
  const ProgressSender& sender() const { return sender_; }
  // Everything sent so far (and not read before).
  std::vector<ProgressEvent> events() {
    std::vector<ProgressEvent> events;
    if (receiver_)
      while (auto event = receiver_->try_receive()) events.push_back(std::move(*event));
    return events;
  }
  // The window goes away: every later send fails.
  void close() { receiver_.reset(); }

 private:
  explicit TestChannel(std::pair<ProgressSender, ProgressReceiver> ends)
      : sender_(std::move(ends.first)), receiver_(std::move(ends.second)) {}
  ProgressSender sender_;
  std::optional<ProgressReceiver> receiver_;
};

}  // namespace vkt::test
