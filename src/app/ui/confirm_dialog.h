#pragma once
// The dialog that asks whether to collect again when an earlier package lies on the desktop:
// a fixed, centred library window with the message and two full-width buttons. Its frame and
// title follow the main scheme; its buttons always use the dark scheme, and its message the
// dark scheme's text colour except on the light fill, where that would be unreadable.
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/ui/font_set.h"
#include "app/ui/widgets.h"

namespace vkt {

struct DialogLayout {
  Box window;
  Box content;
  Box message;
  std::vector<std::string> message_lines;
  Box confirm_button;
  Box cancel_button;
};

// Which of the dialog's buttons has the keyboard focus, and whether it shows.
struct DialogFocus {
  bool on_confirm = true;
  bool marked = false;
};

DialogLayout draw_confirm_dialog(LogCollectorApp& app, const FontSet& fonts, const ColourScheme& scheme, float scale,
                                 DialogFocus focus = {});

}  // namespace vkt
