#pragma once
// The two stock colour schemes of the window, as the colours it shows.
#include <cstdint>

namespace vkt {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba gray(std::uint8_t level, std::uint8_t alpha = 255) { return {level, level, level, alpha}; }

struct WidgetColours {
  Rgba fill;
  Rgba text;
};

struct ColourScheme {
  Rgba panel_fill;  // panel and library windows
  Rgba text;        // heading, status line, dialog title
  WidgetColours button_rest;
  WidgetColours button_hovered;
  WidgetColours button_pressed;
  Rgba extreme_background;    // progress track
  Rgba selection_background;  // progress fill
  Rgba selection_foreground;  // progress caption
  Rgba window_outline;
  Rgba window_shadow;
  // The dialog's message: the dark content style's read-only text, except where that would
  // stand too pale on the light scheme's fill.
  Rgba dialog_message;
  // The user's high-contrast colours: every part, the dialog's buttons included, uses them.
  bool system_colours = false;
};

ColourScheme dark_scheme();
ColourScheme light_scheme();
inline ColourScheme scheme_for(bool dark_mode) { return dark_mode ? dark_scheme() : light_scheme(); }

// WCAG contrast ratio of two opaque colours, from 1 (equal) to 21 (black on white).
double contrast_ratio(Rgba a, Rgba b);

}  // namespace vkt
