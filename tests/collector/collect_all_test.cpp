/*
 * Drives the registry's collect-all loop with scripted collectors in place of real ones, checking
 * the returned issues, the console and the progress events together. Each scripted collector bumps
 * a counter owned by the test, sends its own fractions, records its texts and then optionally
 * fails. The registry rescales those fractions into the collector's share of the run and gathers
 * failures and texts into one list.
 */
#include <gtest/gtest.h>

#include "collector/collectors/collector_registry.h"
#include "support/test_support.h"

namespace vkt {
namespace {

// A collector that records what it was told to and may fail or close the channel.
class ScriptedCollector final : public CollectorBase {
 public:
  // The counter is borrowed, not owned, so it must outlive the collector; the tests declare it
  // before the registry.
  ScriptedCollector(std::string name, std::vector<std::string> texts, std::optional<std::string> failure, int* calls,
                    std::vector<float> fractions = {0.0f, 0.5f, 1.0f})
      : name_(std::move(name)),
        texts_(std::move(texts)),
        failure_(std::move(failure)),
        calls_(calls),
        fractions_(std::move(fractions)) {}
  // A failed send returns at once, before anything is recorded. A scripted failure comes after the
  // recording, so a failing collector still leaves its texts behind.
  Result<void> collect(const std::filesystem::path&, const ProgressSender& progress) override {
    ++*calls_;
    for (const float f : fractions_)
      if (auto sent = progress.send(name_ + " step", f); !sent) return sent;
    for (auto& t : texts_) record(t);
    if (failure_) return fail(*failure_);
    return {};
  }
  std::string name() const override { return name_; }

 private:
  std::string name_;
  std::vector<std::string> texts_;
  std::optional<std::string> failure_;
  int* calls_;
  std::vector<float> fractions_;  // its own progress, sent first
};

TEST(CollectAll, GathersFailuresBeforeRecordedTextsAndReportsEachStart) {
  int calls = 0;
  std::vector<std::unique_ptr<Collector>> collectors;
  collectors.push_back(std::make_unique<ScriptedCollector>("A", std::vector<std::string>{"a1"}, std::nullopt, &calls));
  collectors.push_back(
      std::make_unique<ScriptedCollector>("B", std::vector<std::string>{"b1", "b2"}, "broken", &calls));
  collectors.push_back(std::make_unique<ScriptedCollector>("C", std::vector<std::string>{}, std::nullopt, &calls));
  collectors.push_back(std::make_unique<ScriptedCollector>("D", std::vector<std::string>{"d1"}, std::nullopt, &calls));
  CollectorRegistry registry(std::move(collectors));
  auto [sender, receiver] = make_progress_channel();

  test::CapturedStdout out;
  const auto issues = registry.collect_all(L"C:\\", sender);

  // The order is per collector: B's failure precedes B's own texts but follows a1, and C, with
  // nothing to report, adds no entry.
  EXPECT_EQ(issues, (std::vector<std::string>{"a1", "Failed to collect B: broken", "b1", "b2", "d1"}));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(out.text(), "WARNING: Failed to collect B: broken\n");
  // Four equal slots of 0.1 to 0.75; each collector's 0, 0.5 and 1 inside its own slot, so the
  // run's progress never goes back and no collector reaches the end of the run.
  const std::pair<const char*, float> expected[] = {
      {"Collecting A...", 0.1f},    {"A step", 0.1f},    {"A step", 0.18125f}, {"A step", 0.2625f},
      {"Collecting B...", 0.2625f}, {"B step", 0.2625f}, {"B step", 0.34375f}, {"B step", 0.425f},
      {"Collecting C...", 0.425f},  {"C step", 0.425f},  {"C step", 0.50625f}, {"C step", 0.5875f},
      {"Collecting D...", 0.5875f}, {"D step", 0.5875f}, {"D step", 0.66875f}, {"D step", 0.75f},
  };
  for (const auto& [text, fraction] : expected) {
    const auto event = receiver.try_receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, text);
    // Each slot is (0.75 - 0.1) / 4 = 0.1625 wide. B starts at 0.1 + 0.1625 = 0.2625, and its 0.5
    // lands at 0.2625 + 0.08125 = 0.34375. The tolerance absorbs float rounding.
    EXPECT_NEAR(event->progress, fraction, 1e-6f) << text;
  }
  // B's failure sends no event of its own; it shows only in the issues and on the console.
  EXPECT_FALSE(receiver.try_receive());
}

TEST(CollectAll, ClosedChannelStopsBeforeTheFirstCollector) {
  int calls = 0;
  std::vector<std::unique_ptr<Collector>> collectors;
  collectors.push_back(std::make_unique<ScriptedCollector>("A", std::vector<std::string>{"a1"}, std::nullopt, &calls));
  CollectorRegistry registry(std::move(collectors));
  auto channel = make_progress_channel();
  // The receiver is destroyed right after this, which closes the channel while the sender lives
  // on. The registry's own start event is then the first send to fail, so the collector is never
  // called and the error reaches only the console.
  const ProgressSender sender = channel.first;
  { ProgressReceiver gone = std::move(channel.second); }

  test::CapturedStdout out;
  EXPECT_TRUE(registry.collect_all(L"C:\\", sender).empty());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(out.text(), "WARNING: 收集过程中出现错误: sending on a closed channel\n");
}

}  // namespace
}  // namespace vkt
