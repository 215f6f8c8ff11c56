#include "app/run_indicator.h"

#include "app/panel_view.h"
#include "platform/utf.h"

namespace vkt {

void RunIndicator::update(const StatusSnapshot& snapshot, const std::optional<RunOutcome>& finished) {
  if (finished) {
    if (!*finished) {
      show({TaskbarState::error, 1.0f});
      return;
    }
    show({TaskbarState::none, 0.0f});
    shell_.show_in_folder(platform::to_path(**finished));
    return;
  }
  // The error state of a failed run stays until the next run starts.
  if (snapshot.is_collecting || snapshot.worker_running)
    show({TaskbarState::normal, bar_fraction(snapshot.progress)});
}

void RunIndicator::show(const TaskbarProgress& progress) {
  if (progress == shown_) return;
  shell_.show_taskbar_progress(progress);
  shown_ = progress;
}

}  // namespace vkt
