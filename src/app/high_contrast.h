#pragma once
// Windows' high-contrast setting: while it is on, every colour of the window comes from the
// system colours the user chose, in place of the window's own schemes.
#include <functional>
#include <optional>

#include "app/colour_scheme.h"

namespace vkt {

// The system colours a high-contrast theme sets (GetSysColor).
struct SystemColours {
  Rgba window, window_text;        // COLOR_WINDOW, COLOR_WINDOWTEXT
  Rgba highlight, highlight_text;  // COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT
  Rgba button_face, button_text;   // COLOR_BTNFACE, COLOR_BTNTEXT
  Rgba gray_text;                  // COLOR_GRAYTEXT
  friend bool operator==(const SystemColours&, const SystemColours&) = default;
};

// The window's colours from the system colours alone.
ColourScheme high_contrast_scheme(const SystemColours& colours);

// The colours when the HIGHCONTRAST flags say it is on, each read by its GetSysColor index;
// nothing when it is off.
std::optional<SystemColours> high_contrast_from(unsigned long flags, const std::function<unsigned long(int)>& system_colour);

// The same for the setting now (SPI_GETHIGHCONTRAST, GetSysColor); nothing when it cannot be
// read. (Wine cannot switch the setting, so the parts are tested apart.)
std::optional<SystemColours> read_high_contrast();

}  // namespace vkt
