// The colour schemes and layout values as they reach the GUI library's style.
#include "app/ui/visuals.h"

#include <gtest/gtest.h>

namespace vkt {
namespace {

// Brings the library's float colour back to 8 bits per channel, so that a gray of 27 stored as
// 27/255 can be compared exactly. Each cast keeps only the low byte left after the shift.
Rgba rgba(const ImVec4& c) {
  const ImU32 packed = ImGui::ColorConvertFloat4ToU32(c);
  return {static_cast<std::uint8_t>(packed >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(packed >> IM_COL32_G_SHIFT),
          static_cast<std::uint8_t>(packed >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(packed >> IM_COL32_A_SHIFT)};
}

TEST(VisualsTest, SchemesReachTheStyle) {
  struct Case {
    ColourScheme scheme;
    Rgba fill, text, outline;
  };
  // Only the slots the library draws with itself: windows, title bars, the title and their
  // outline. Every widget of ours takes its colours from the scheme directly.
  const Case cases[] = {
      {dark_scheme(), gray(27), gray(140), gray(60)},
      {light_scheme(), gray(248), gray(80), gray(190)},
  };
  for (const Case& c : cases) {
    // Scale 1.0, as only colours are checked here; sizes have their own test below.
    const ImGuiStyle style = make_style(c.scheme, 1.0f);
    EXPECT_EQ(rgba(style.Colors[ImGuiCol_WindowBg]), c.fill);
    EXPECT_EQ(rgba(style.Colors[ImGuiCol_TitleBgActive]), c.fill);
    EXPECT_EQ(rgba(style.Colors[ImGuiCol_Text]), c.text);
    EXPECT_EQ(rgba(style.Colors[ImGuiCol_Border]), c.outline);
  }
  // These colours are read from the schemes themselves, since none of the style slots checked
  // above carries them.
  EXPECT_EQ(dark_scheme().selection_background, (Rgba{0, 92, 128}));
  EXPECT_EQ(dark_scheme().selection_foreground, (Rgba{192, 222, 255}));
  EXPECT_EQ(light_scheme().selection_background, (Rgba{144, 209, 255}));
  EXPECT_EQ(light_scheme().selection_foreground, (Rgba{0, 83, 125}));
  EXPECT_EQ(dark_scheme().button_pressed.text, gray(255));
  EXPECT_EQ(light_scheme().button_hovered.text, gray(0));
}

// The ratio is the lighter luminance plus 0.05 over the darker plus 0.05: black and white give
// 1.05 / 0.05 = 21 in either order, and equal colours give 1.
TEST(VisualsTest, ContrastRatio) {
  struct Case {
    Rgba a, b;
    double ratio;
  };
  const Case cases[] = {
      {gray(0), gray(255), 21.0},  {gray(255), gray(0), 21.0},   {gray(27), gray(27), 1.0},
      {gray(180), gray(248), 1.95}, {gray(80), gray(248), 7.59}, {gray(180), gray(27), 8.31},
  };
  // The expected ratios are written to two decimals, hence the tolerance of 0.01.
  for (const Case& c : cases) EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.01) << int(c.a.r) << " " << int(c.b.r);
}

// Spacing and padding are lengths and are expected in pixels at scale 2. The title alignment is a
// share of the free width, so it must stay 0.5 at any scale.
TEST(VisualsTest, LayoutValuesScaleWithTheDisplay) {
  const ImGuiStyle style = make_style(dark_scheme(), 2.0f);
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, 16.0f);
  EXPECT_FLOAT_EQ(style.ItemSpacing.y, 6.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 8.0f);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 2.0f);
  EXPECT_FLOAT_EQ(style.WindowPadding.x, 16.0f);
  EXPECT_FLOAT_EQ(style.WindowTitleAlign.x, 0.5f);
}

}  // namespace
}  // namespace vkt
