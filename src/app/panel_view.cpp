/*
 * Turns a status snapshot into what the panel draws; the bar and its caption use the same clamped
 * fraction, so they agree.
 */
#include "app/panel_view.h"

#include <algorithm>
#include <cmath>

namespace vkt {

float bar_fraction(float progress) {
  // Tested first because NaN fails both comparisons in `clamp` and would come back unchanged.
  if (std::isnan(progress)) return 0.0f;
  return std::clamp(progress, 0.0f, 1.0f);
}

std::string percent_caption(float fraction) {
  const float percent = bar_fraction(fraction) * 100.0f;
  // The cast truncates, so 0.999 shows as 99%.
  return std::to_string(static_cast<int>(percent)) + "%";
}

PanelView make_panel_view(const StatusSnapshot& snapshot, const TextTable& texts, const Language& language) {
  const float fraction = bar_fraction(snapshot.progress);
  return PanelView{
      .heading = lookup(texts, language, TextKey::title),
      .bar_fraction = fraction,
      .bar_caption = percent_caption(fraction),
      .status_text = snapshot.text,
      .button_label = lookup(texts, language, TextKey::collect_logs),
      .show_button = !snapshot.is_collecting && !snapshot.worker_running,
  };
}

}  // namespace vkt
