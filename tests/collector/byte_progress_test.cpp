/*
 * Feeds byte counts to ByteProgress and checks which fractions reach the report callback. Each add
 * either crosses into a new step and reports it or stays silent, and its Result carries back an
 * error from the report or the stop check.
 */
#include "collector/byte_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkt {
namespace {

TEST(ByteProgress, ReportsEachStepReachedAndNoMore) {
  struct Case {
    const char* name;
    std::uint64_t total;
    int steps;
    std::vector<std::uint64_t> added;
    std::vector<float> reported;
  };
  // With total 100 and 4 steps a step is 25 bytes: 10 and 20 report nothing, 30 gives 0.25. 999 of
  // 1000 in 50 steps is 49.95, rounded down to 49/50 = 0.98.
  const Case cases[] = {
      {"one step per add", 100, 4, {25, 25, 25, 25}, {0.25f, 0.5f, 0.75f, 1.0f}},
      {"small adds wait for the next step", 100, 4, {10, 10, 10, 70}, {0.25f, 1.0f}},
      {"a big add jumps to the step it reaches", 1000, 50, {999, 1}, {0.98f, 1.0f}},
      {"a file that grew ends at 1", 100, 4, {60, 60, 60}, {0.5f, 1.0f}},
      {"nothing to do reports nothing", 0, 50, {0, 10}, {}},
  };
  for (const Case& c : cases) {
    std::vector<float> reported;
    ByteProgress progress(
        [&](float f) -> Result<void> {
          reported.push_back(f);
          return {};
        },
        c.total, {}, c.steps);
    for (const auto bytes : c.added) ASSERT_TRUE(progress.add(bytes)) << c.name;
    // Compares floats exactly, so reported fractions must equal these literals bit for bit.
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST(ByteProgress, AtMostFiftyReportsForManySmallPieces) {
  int reports = 0;
  ByteProgress progress(
      [&](float) -> Result<void> {
        ++reports;
        return {};
      },
      1'000'000);
  // 50 reports over 1,000,000 bytes is one per 20,000, or every 200 adds.
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(progress.add(100));
  EXPECT_EQ(reports, 50);
}

TEST(ByteProgress, AFailedReportIsReturned) {
  ByteProgress progress([](float) -> Result<void> { return fail("sending on a closed channel"); }, 10);
  // Zero bytes reach no step, so the failing callback isn't called yet.
  EXPECT_TRUE(progress.add(0));
  const auto added = progress.add(10);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text, "sending on a closed channel");
}

TEST(ByteProgress, AStopIsSeenAtTheNextPieceBetweenReports) {
  int reports = 0;
  bool stopped = false;
  ByteProgress progress(
      [&](float) -> Result<void> {
        ++reports;
        return {};
      },
      1'000'000, [&]() -> Result<void> {
        if (stopped) return fail("stopped");
        return {};
      });
  ASSERT_TRUE(progress.add(30'000));  // the first step
  ASSERT_TRUE(progress.add(1));
  stopped = true;
  // The count is 30,002, short of 40,000, so only the stop check can fail here.
  const auto added = progress.add(1);  // far from the next step
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text, "stopped");
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace vkt
