/*
 * Supplies two fixed palettes and measures how well one colour reads on another. Each colour is
 * reduced to a luminance, and the lighter is set against the darker, so the order of the arguments
 * does not matter. Alpha is ignored.
 */
#include "app/colour_scheme.h"

#include <algorithm>
#include <cmath>

namespace vkt {
namespace {

// Relative luminance of an sRGB colour.
double luminance(Rgba c) {
  const auto linear = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace

double contrast_ratio(Rgba a, Rgba b) {
  const double la = luminance(a), lb = luminance(b);
  // The 0.05 keeps the divisor above zero for black. The dark scheme's text, gray(140), has a
  // luminance of about 0.262 and its panel, gray(27), about 0.011: 0.312 / 0.061 gives roughly
  // 5.1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `system_colours` is left out here and in the light scheme, so it keeps its default of false.
ColourScheme dark_scheme() {
  return ColourScheme{
      .panel_fill = gray(27),
      .text = gray(140),
      .button_rest = {gray(60), gray(180)},
      .button_hovered = {gray(70), gray(240)},
      .button_pressed = {gray(55), gray(255)},
      .extreme_background = gray(10),
      .selection_background = {0, 92, 128},
      .selection_foreground = {192, 222, 255},
      .window_outline = gray(60),
      .window_shadow = gray(0, 96),
      .dialog_message = gray(180),
  };
}

ColourScheme light_scheme() {
  return ColourScheme{
      .panel_fill = gray(248),
      .text = gray(80),
      .button_rest = {gray(230), gray(60)},
      .button_hovered = {gray(220), gray(0)},
      .button_pressed = {gray(165), gray(0)},
      .extreme_background = gray(255),
      .selection_background = {144, 209, 255},
      .selection_foreground = {0, 83, 125},
      .window_outline = gray(190),
      .window_shadow = gray(0, 16),
      .dialog_message = gray(80),
  };
}

}  // namespace vkt
