#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "collector/console_log.h"
#include "collector/progress_channel.h"
#include "support/test_support.h"

namespace vkt {
namespace {

TEST(ProgressChannel, DeliversInOrderAndFailsOnlyOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_progress_channel();
  const ProgressSender clone = sender;
  ASSERT_TRUE(sender.send("a", 0.0f));
  ASSERT_TRUE(clone.send("b", -1.0f));
  EXPECT_EQ(receiver.try_receive()->text, "a");
  const auto second = receiver.try_receive();
  EXPECT_EQ(second->text, "b");
  EXPECT_EQ(second->progress, -1.0f);
  EXPECT_FALSE(receiver.try_receive());

  { ProgressReceiver gone = std::move(receiver); }
  const auto refused = clone.send("c", 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "sending on a closed channel");
}

TEST(ProgressChannel, AStepsSenderMapsItsFractionsIntoItsSlot) {
  auto [sender, receiver] = make_progress_channel();
  const ProgressSender slot = sender.within(0.2f, 0.4f);
  const ProgressSender inner = slot.within(0.5f, 1.0f);  // the second half of the slot: 0.3 to 0.4
  struct Case {
    const ProgressSender* through;
    float sent;
    float arrives;
  };
  const Case cases[] = {
      {&slot, 0.0f, 0.2f},  {&slot, 0.5f, 0.3f},   {&slot, 1.0f, 0.4f},
      {&slot, -1.0f, 0.2f}, {&slot, 7.0f, 0.4f},   {&slot, std::numeric_limits<float>::quiet_NaN(), 0.2f},
      {&inner, 0.0f, 0.3f}, {&inner, 0.5f, 0.35f}, {&inner, 1.0f, 0.4f},
      {&sender, -1.0f, -1.0f},  // the run's own sender passes every value unchanged
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.through->send("x", c.sent));
    EXPECT_NEAR(receiver.try_receive()->progress, c.arrives, 1e-6f) << c.sent;
  }
}

TEST(ProgressChannel, ManyProducersLoseNothing) {
  auto [sender, receiver] = make_progress_channel();
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([sender = sender, t] {
      for (int i = 0; i < 1000; ++i) (void)sender.send(std::to_string(t), static_cast<float>(i));
    });
  for (auto& p : producers) p.join();
  std::vector<float> last(4, -1.0f);
  int count = 0;
  while (auto event = receiver.try_receive()) {
    const int t = std::stoi(event->text);
    EXPECT_GT(event->progress, last[t]) << "events of one producer arrive in the order sent";
    last[t] = event->progress;
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(ConsoleColour, DecisionFollowsTheEnvironment) {
  struct Case {
    const char *force, *no_color, *clicolor;
    bool terminal, colour;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, true},   {nullptr, nullptr, nullptr, false, false},
      {"1", nullptr, nullptr, false, true},      {"0", nullptr, nullptr, true, true},
      {"0", nullptr, nullptr, false, false},     {nullptr, "1", nullptr, true, false},
      {nullptr, "", nullptr, true, false},       {"1", "1", nullptr, false, true},
      {nullptr, nullptr, "0", true, false},      {nullptr, nullptr, "1", true, true},
      {nullptr, nullptr, "1", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(colour_enabled({c.force, c.no_color, c.clicolor, c.terminal}), c.colour)
        << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.clicolor ? c.clicolor : "-") << " " << c.terminal;
}

TEST(ConsoleLog, WritesWholePlainLinesFromManyThreads) {
  test::CapturedStdout out;
  log_info("");
  log_warning("检测到桌面存在日志包: VKT_a.zip");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log_info("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& w : writers) w.join();

  const std::string text = out.text();
  ASSERT_TRUE(text.starts_with("INFO: \nWARNING: 检测到桌面存在日志包: VKT_a.zip\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no colour when the output is a file";
  size_t lines = 0;
  for (size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1, ++lines) {
    const std::string line = text.substr(pos, next - pos);
    EXPECT_TRUE(line == "INFO: " || line.starts_with("INFO: thread ") || line.starts_with("WARNING: ")) << line;
  }
  EXPECT_EQ(lines, 2u + 800u);
}

}  // namespace
}  // namespace vkt
