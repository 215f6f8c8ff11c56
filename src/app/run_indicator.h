#pragma once
// What Windows' shell shows of the runs beside the window: the taskbar button's progress while
// a run goes on and its error state after a failed run (cleared after a good one), and the new
// archive selected in Explorer when a run has ended well. The shell is reached through
// `DesktopShell`, so this logic is tested without Windows' shell.
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"

namespace vkt {

enum class TaskbarState { none, normal, error };

struct TaskbarProgress {
  TaskbarState state = TaskbarState::none;
  float fraction = 0.0f;  // 0..1
  friend bool operator==(const TaskbarProgress&, const TaskbarProgress&) = default;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  virtual void show_taskbar_progress(const TaskbarProgress& progress) = 0;
  // Opens the file's folder with the file selected. A failure changes nothing else.
  virtual void show_in_folder(const std::filesystem::path& file) = 0;
  // Puts the text on the clipboard. A failure changes nothing else.
  virtual void copy_text(const std::string& text) = 0;
};

class RunIndicator {
 public:
  explicit RunIndicator(DesktopShell& shell) : shell_(shell) {}
  // Once per frame, after the events have been taken in: the frame's snapshot, and the outcome
  // of a run whose worker has ended since the last frame.
  void update(const StatusSnapshot& snapshot, const std::optional<RunOutcome>& finished);

 private:
  void show(const TaskbarProgress& progress);

  DesktopShell& shell_;
  TaskbarProgress shown_;
};

}  // namespace vkt
