#include <gtest/gtest.h>

#include "collector/collectors/collector_registry.h"
#include "support/test_support.h"

namespace vkt {
namespace {

// A collector that records what it was told to and may fail or close the channel.
class ScriptedCollector final : public CollectorBase {
 public:
  ScriptedCollector(std::string name, std::vector<std::string> texts, std::optional<std::string> failure,
                    int* calls)
      : name_(std::move(name)), texts_(std::move(texts)), failure_(std::move(failure)), calls_(calls) {}
  Result<void> collect(const std::filesystem::path&, const ProgressSender&) override {
    ++*calls_;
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

  EXPECT_EQ(issues, (std::vector<std::string>{"a1", "Failed to collect B: broken", "b1", "b2", "d1"}));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(out.text(), "WARNING: Failed to collect B: broken\n");
  const std::pair<const char*, float> expected[] = {
      {"Collecting A...", 0.0f}, {"Collecting B...", 0.25f}, {"Collecting C...", 0.5f}, {"Collecting D...", 0.75f}};
  for (const auto& [text, fraction] : expected) {
    const auto event = receiver.try_receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->text, text);
    EXPECT_EQ(event->progress, fraction);
  }
}

TEST(CollectAll, ClosedChannelStopsBeforeTheFirstCollector) {
  int calls = 0;
  std::vector<std::unique_ptr<Collector>> collectors;
  collectors.push_back(std::make_unique<ScriptedCollector>("A", std::vector<std::string>{"a1"}, std::nullopt, &calls));
  CollectorRegistry registry(std::move(collectors));
  auto channel = make_progress_channel();
  const ProgressSender sender = channel.first;
  { ProgressReceiver gone = std::move(channel.second); }

  test::CapturedStdout out;
  EXPECT_TRUE(registry.collect_all(L"C:\\", sender).empty());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(out.text(), "WARNING: 收集过程中出现错误: sending on a closed channel\n");
}

}  // namespace
}  // namespace vkt
