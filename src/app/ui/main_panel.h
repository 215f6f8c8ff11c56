#pragma once
// The main panel: heading, progress bar, status line and the collect button, top to bottom and
// centred, drawn from one panel view.
#include <optional>
#include <string_view>
#include <vector>

#include "app/colour_scheme.h"
#include "app/panel_view.h"
#include "app/ui/font_set.h"
#include "app/ui/widgets.h"

namespace vkt {

struct PanelLayout {
  Box panel;
  Box heading;
  Box bar;
  Box status;
  std::vector<std::string> status_lines;
  std::optional<Box> button;
};

struct PanelResult {
  PanelLayout layout;
  bool collect_clicked = false;
  bool status_clicked = false;  // only while the status line is a link
};

// Which of the panel's parts has the keyboard focus, and whether it shows.
struct PanelFocus {
  bool on_status_link = false;
  bool marked = false;
};

PanelResult draw_main_panel(const PanelView& view, const FontSet& fonts, const ColourScheme& scheme, float scale,
                            PanelFocus focus = {});

}  // namespace vkt
