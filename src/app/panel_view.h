#pragma once
// What the main panel shows for one status snapshot, worked out apart from the drawing so that
// it can be checked without a window.
#include <string>

#include "app/app_state.h"

namespace vkt {

struct PanelView {
  std::string heading;
  float bar_fraction = 0.0f;  // 0..1
  std::string bar_caption;    // "N%"
  std::string status_text;    // verbatim
  std::string button_label;
  bool show_button = false;
  // The status line names a new archive: it opens the archive's folder, like a link.
  bool status_is_link = false;
};

// The progress clamped to 0..1; NaN counts as 0.
float bar_fraction(float progress);
// "N%": the fraction times 100 with the decimals dropped (0.999 gives "99%").
std::string percent_caption(float fraction);

// The button waits for the end of the collecting state and for the worker itself.
PanelView make_panel_view(const StatusSnapshot& snapshot, const TextTable& texts, const Language& language);

}  // namespace vkt
