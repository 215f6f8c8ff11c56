/*
 * Reads the high-contrast setting and maps its colours onto the window's scheme.
 * `read_high_contrast` passes the flags and a GetSysColor wrapper to `high_contrast_from`, and a
 * caller turns the result into a scheme with `high_contrast_scheme`. Nothing is cached here, so
 * each read asks Windows again.
 */
#include "app/high_contrast.h"

#include <windows.h>

namespace vkt {
namespace {

// A COLORREF keeps red in its lowest byte and carries no alpha, so 0x00FF8000 becomes red 0, green
// 128, blue 255, and opacity is added here.
Rgba rgba(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour), 255}; }

}  // namespace

ColourScheme high_contrast_scheme(const SystemColours& c) {
  ColourScheme scheme;
  scheme.panel_fill = c.window;
  scheme.text = c.window_text;
  scheme.button_rest = {c.button_face, c.button_text};
  // Hovered and pressed share one pair of colours, so pressing a hovered button does not change
  // its colours.
  scheme.button_hovered = {c.highlight, c.highlight_text};
  scheme.button_pressed = {c.highlight, c.highlight_text};
  scheme.extreme_background = c.window;
  scheme.selection_background = c.highlight;
  // The caption sits on the track until the fill reaches it: the window's text colour reads on
  // the track, which is the window colour.
  scheme.selection_foreground = c.window_text;
  scheme.window_outline = c.window_text;
  scheme.window_shadow = {0, 0, 0, 0};  // nothing but the system's colours
  scheme.dialog_message = c.window_text;
  scheme.system_colours = true;
  return scheme;
}

std::optional<SystemColours> high_contrast_from(unsigned long flags, const std::function<unsigned long(int)>& system_colour) {
  // Tested before any colour is read, so `system_colour` is not called while the setting is off.
  if (!(flags & HCF_HIGHCONTRASTON)) return std::nullopt;
  const auto colour = [&](int index) { return rgba(static_cast<COLORREF>(system_colour(index))); };
  return SystemColours{.window = colour(COLOR_WINDOW),
                       .window_text = colour(COLOR_WINDOWTEXT),
                       .highlight = colour(COLOR_HIGHLIGHT),
                       .highlight_text = colour(COLOR_HIGHLIGHTTEXT),
                       .button_face = colour(COLOR_BTNFACE),
                       .button_text = colour(COLOR_BTNTEXT),
                       .gray_text = colour(COLOR_GRAYTEXT)};
}

std::optional<SystemColours> read_high_contrast() {
  HIGHCONTRASTW setting{};
  // Windows requires the structure's size to be filled in before the call.
  setting.cbSize = sizeof setting;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0)) return std::nullopt;
  return high_contrast_from(setting.dwFlags, [](int index) { return static_cast<unsigned long>(GetSysColor(index)); });
}

}  // namespace vkt
