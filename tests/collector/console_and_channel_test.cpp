/*
 * Tests the channel that carries progress events from worker threads to one receiver, and the log
 * that writes prefixed lines to a console or file. The channel tests follow events from send to
 * receive or try_receive, and pin how copies of a sender keep the channel open until the last one
 * is gone. The log tests first check the colour decision as a pure function of its switches, then
 * the bytes or UTF-16 text that come out. Real threads are used where ordering or whole lines
 * under contention matter, and a fake console where the terminal's behaviour must be chosen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "collector/console_log.h"
#include "collector/progress_channel.h"
#include "platform/utf.h"
#include "support/fake_console.h"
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
  // An empty queue gives an empty result at once, even though senders are still alive; only
  // receive() waits.
  EXPECT_FALSE(receiver.try_receive());

  { ProgressReceiver gone = std::move(receiver); }
  // The receiver was moved into the block above and destroyed at its closing brace. A send after
  // that returns an error the caller can read instead of queueing the event.
  const auto refused = clone.send("c", 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "sending on a closed channel");
}

TEST(ProgressChannel, AStepsSenderMapsItsFractionsIntoItsSlot) {
  auto [sender, receiver] = make_progress_channel();
  // The two arguments are the start and end of the slot, not a start and a length: 0.5 sent
  // through it arrives as 0.2 + 0.5 * (0.4 - 0.2) = 0.3.
  const ProgressSender slot = sender.within(0.2f, 0.4f);
  const ProgressSender inner = slot.within(0.5f, 1.0f);  // the second half of the slot: 0.3 to 0.4
  struct Case {
    const ProgressSender* through;
    float sent;
    float arrives;
  };
  // Values outside 0 to 1 are held at the slot's ends, so -1 arrives as 0.2 and 7 as 0.4. NaN must
  // land on the start; it compares false with everything, so a clamp built on comparisons alone
  // could let it through.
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
      // Each producer sends its own number as text and a rising counter as progress, which lets
      // the receiving side check order per producer.
      for (int i = 0; i < 1000; ++i) (void)sender.send(std::to_string(t), static_cast<float>(i));
    });
  for (auto& p : producers) p.join();
  // Starts below the first value sent, 0, so that the strict comparison holds for the first event
  // too.
  std::vector<float> last(4, -1.0f);
  int count = 0;
  // Polling is needed here: the test's own sender is still alive, so receive() would wait forever
  // after the last event. With all producers joined, an empty result means that nothing is left.
  while (auto event = receiver.try_receive()) {
    const int t = std::stoi(event->text);
    EXPECT_GT(event->progress, last[t]) << "events of one producer arrive in the order sent";
    last[t] = event->progress;
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(ProgressChannel, ReceiveWaitsForEventsAndEndsWhenEverySenderIsGone) {
  auto [sender, receiver] = make_progress_channel();
  // The sender is moved into the thread, so none stays behind in the test. Otherwise the receive
  // loop below would never end.
  std::thread worker([sender = std::move(sender)] {
    const ProgressSender clone = sender;
    for (int i = 0; i < 200; ++i) (void)clone.send(std::to_string(i), 0.5f);
    std::this_thread::yield();
    (void)sender.send("last", 1.0f);
  });
  std::vector<std::string> texts;
  while (auto event = receiver.receive()) texts.push_back(event->text);
  // The join comes before the ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable terminates the process.
  worker.join();
  ASSERT_EQ(texts.size(), 201u) << "every event, including those sent just before the senders went away";
  EXPECT_EQ(texts.front(), "0");
  EXPECT_EQ(texts[199], "199");
  EXPECT_EQ(texts.back(), "last");
  EXPECT_FALSE(receiver.receive()) << "stays ended";
}

TEST(ProgressChannel, ReceiveKeepsWaitingWhileAnyCopyOfTheSenderLives) {
  auto [sender, receiver] = make_progress_channel();
  // Copied before the original is moved away and destroyed, so one live sender remains throughout.
  ProgressSender kept = sender;
  { const ProgressSender gone = std::move(sender); }
  std::thread late([kept = std::move(kept)] {
    // The pause makes it likely that receive() is already waiting on an empty queue when the event
    // is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)kept.send("late", 1.0f);
  });
  const auto event = receiver.receive();
  late.join();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->text, "late");
  EXPECT_FALSE(receiver.receive());
}

TEST(ProgressChannel, PollingSeesTheEndOnlyOnceEverySenderIsGoneAndEveryEventTaken) {
  auto [sender, receiver] = make_progress_channel();
  // Held in an optional so that reset() can destroy this copy at a chosen point in the test.
  std::optional<ProgressSender> kept = sender;
  ASSERT_TRUE(sender.send("first", 0.5f));
  { const ProgressSender gone = std::move(sender); }
  EXPECT_FALSE(receiver.closed()) << "a copy still lives";
  ASSERT_TRUE(kept->send("last", 1.0f));
  kept.reset();
  // closed() turns true as soon as the last sender is gone, even with events queued. drained()
  // also needs the queue to be empty, so a polling loop that stopped on closed() would lose both
  // events.
  EXPECT_TRUE(receiver.closed());
  EXPECT_FALSE(receiver.drained()) << "two events still wait";
  EXPECT_EQ(receiver.try_receive()->text, "first");
  EXPECT_FALSE(receiver.drained());
  EXPECT_EQ(receiver.try_receive()->text, "last");
  EXPECT_TRUE(receiver.drained());
}

// A window that sleeps between frames is woken for every event and for the end of the work.
TEST(ProgressChannel, WakesItsReceiverForEveryEventAndForTheLastSenderLeaving) {
  // Declared before the channel because the callback refers to it and is also called when the last
  // sender is destroyed.
  std::atomic<int> wakes = 0;
  auto [sender, receiver] = make_progress_channel([&] { ++wakes; });
  std::optional<ProgressSender> copy = sender;
  ASSERT_TRUE(sender.send("a", 0.1f));
  ASSERT_TRUE(copy->send("b", 0.2f));
  // Checked right after the sends, so the callback must have run by the time send returns.
  EXPECT_EQ(wakes, 2);
  copy.reset();
  EXPECT_EQ(wakes, 2) << "a sender left, not the last";
  { const ProgressSender last = std::move(sender); }
  EXPECT_EQ(wakes, 3) << "the last sender left: the work is over";
  EXPECT_TRUE(receiver.closed());
}

TEST(ConsoleColour, DecisionFollowsTheEnvironment) {
  struct Case {
    const char *force, *no_color, *clicolor;
    bool terminal, colour;
  };
  // A null pointer stands for an unset variable. A force value of "1" wins over everything, while
  // "0" counts as unset. Next, no_color turns colour off by merely being set, even to an empty
  // string. A clicolor of "0" turns it off as well, but "1" still needs a terminal.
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
  // Splits at each newline; text after the last one would not be counted. Lines torn or merged by
  // competing threads show up as a missing prefix or a wrong total.
  for (size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1, ++lines) {
    const std::string line = text.substr(pos, next - pos);
    EXPECT_TRUE(line == "INFO: " || line.starts_with("INFO: thread ") || line.starts_with("WARNING: ")) << line;
  }
  // Two lines from the test thread plus 4 threads * 200 lines = 802.
  EXPECT_EQ(lines, 2u + 800u);
}

TEST(ConsoleLog, ColourOnAConsoleNeedsVirtualTerminalProcessing) {
  struct Case {
    const char* name;
    ColourSwitches switches;
    bool console, accepts_vt;
    std::string line;
    bool vt_on_after;
  };
  // Only the prefix is coloured; the reset comes before the message.
  const std::string coloured = "\x1b[94mINFO:\x1b[0m 日志 Журнал\n";
  const std::string plain = "INFO: 日志 Журнал\n";
  // Forcing colour does not help on a console that refuses the mode, since the escape codes would
  // show as text. Into a file it does, and no console mode is needed. With NO_COLOR the mode is
  // left off even though the console would take it.
  const Case cases[] = {
      {"console that takes the mode", {}, true, true, coloured, true},
      {"console that refuses the mode", {}, true, false, plain, false},
      {"forced colour, console that refuses the mode", {.clicolor_force = "1"}, true, false, plain, false},
      {"NO_COLOR on a console", {.no_color = ""}, true, true, plain, false},
      {"forced colour into a file", {.clicolor_force = "1"}, false, true, coloured, false},
      {"a file", {}, false, true, plain, false},
  };
  for (const auto& c : cases) {
    test::FakeConsole fake{.is_console = c.console, .accepts_mode = c.accepts_vt};
    ConsoleLog log(c.switches, fake.api());
    log.info("日志 Журнал");
    if (c.console) {
      // A console gets UTF-16 and a file gets the UTF-8 bytes. The single expected element also
      // requires the whole line to go out in one write.
      EXPECT_THAT(fake.console_writes, testing::ElementsAre(platform::to_utf16(c.line))) << c.name;
      EXPECT_THAT(fake.file_writes, testing::IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(fake.file_writes, testing::ElementsAre(c.line)) << c.name;
    }
    EXPECT_EQ((fake.mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, c.vt_on_after) << c.name;
  }
}

TEST(ConsoleLog, LinesGoWhereTheProgramSendsThem) {
  test::FakeConsole fake{.is_console = false};
  ConsoleLog log({}, fake.api());
  log.info("out");
  log.send_to(LogDestination::standard_error);
  log.warning("err");
  log.send_to(LogDestination::none);
  log.info("nowhere");
  EXPECT_THAT(fake.file_writes, testing::ElementsAre("INFO: out\n", "WARNING: err\n"));
  // Three messages but two handles: with the destination set to none, no handle is even asked for.
  ASSERT_EQ(fake.handles.size(), 2u);
  EXPECT_EQ(fake.handles[0], GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_EQ(fake.handles[1], GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace
}  // namespace vkt
