// Where the window opens, how frames are paced, and the fixed window settings.
#include "app/window_settings.h"

#include <gtest/gtest.h>

#include "app/frame_pacer.h"

namespace vkt {
namespace {

TEST(WindowSettingsTest, FixedSettings) {
  const WindowSettings settings;
  EXPECT_EQ(settings.title, "VKT ZavIreze");
  EXPECT_EQ(settings.inner_width, 350.0f);
  EXPECT_EQ(settings.inner_height, 220.0f);
  EXPECT_FALSE(settings.resizable);
  EXPECT_TRUE(settings.transparent);
  EXPECT_FLOAT_EQ(settings.clear_colour[0] * 255.0f, 9.0f);
  EXPECT_FLOAT_EQ(settings.clear_colour[3] * 255.0f, 180.0f);
}

TEST(WindowSettingsTest, CentredOnThePrimaryScreen) {
  struct Case {
    int width, height;
    float scale;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {1920, 1080, 1.0f, {785, 430, 350, 220}},  {1366, 768, 1.0f, {508, 274, 350, 220}},
      {1025, 769, 1.0f, {337, 274, 350, 220}},    // odd remainders are dropped
      {300, 200, 1.0f, {-25, -10, 350, 220}},     // smaller than the window: towards zero
      {2560, 1440, 1.5f, {1017, 555, 525, 330}},  // scaled monitor: centred in pixels
      {3840, 2160, 2.0f, {1570, 860, 700, 440}},
  };
  for (const Case& c : cases) {
    const WindowPlacement p = initial_placement(WindowSettings{}, c.width, c.height, c.scale);
    EXPECT_EQ(p.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(p.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(p.inner_width, c.expected.inner_width);
    EXPECT_EQ(p.inner_height, c.expected.inner_height);
  }
}

TEST(FramePacerTest, WaitsOutTheRestOfTheFrameOnlyWhenPresentingDidNotWait) {
  using namespace std::chrono;
  FramePacer pacer(milliseconds(16));
  const FramePacer::Clock::time_point start{seconds(100)};
  EXPECT_EQ(pacer.wait_after_present(start), FramePacer::Clock::duration::zero());
  // A frame that took 2 ms: wait the remaining 14.
  EXPECT_EQ(pacer.wait_after_present(start + milliseconds(2)), milliseconds(14));
  // The next frame starts at 16 and, synchronised to the display, presents at 32: no wait.
  EXPECT_EQ(pacer.wait_after_present(start + milliseconds(32)), FramePacer::Clock::duration::zero());
  // Less than a millisecond left is not worth a sleep.
  EXPECT_EQ(pacer.wait_after_present(start + milliseconds(32) + microseconds(15'500)),
            FramePacer::Clock::duration::zero());
  // A slow frame does not lead to a burst of unpaced ones afterwards.
  const auto late = start + milliseconds(200);
  EXPECT_EQ(pacer.wait_after_present(late), FramePacer::Clock::duration::zero());
  EXPECT_EQ(pacer.wait_after_present(late + milliseconds(1)), milliseconds(15));
}

}  // namespace
}  // namespace vkt
