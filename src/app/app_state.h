#pragma once
// The application object behind the window: the texts and language, the status that the window
// shows, both ends of the progress channel, and the start of collection runs on worker threads.
// Nothing here draws; the window layer reads `status_snapshot` and calls the actions.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "collector/collection_run.h"
#include "collector/progress_channel.h"
#include "collector/system_services.h"
#include "texts/texts.h"

namespace vkt {

enum class Theme { dark, light };

// The latest status text and progress; shared with the frame code, locked only on the UI thread.
struct StatusRecord {
  std::mutex mutex;
  std::string text;
  float progress = 0.0f;
};

// One frame's copy of what the main panel shows.
struct StatusSnapshot {
  std::string text;
  float progress = 0.0f;
  bool is_collecting = false;
  // The frame's intake has not yet seen the end of the current run.
  bool worker_running = false;
};

// How a run ended: the archive's path as text, or the error that stopped it.
using RunOutcome = Result<std::string>;

// The body of a worker thread; the product runs `run_worker`.
using WorkerBody = std::function<RunOutcome(CollectionRun, ProgressSender, Language, TextTable)>;

// What the window shell hands over when it creates the application.
struct CreationContext {
  std::optional<Theme> system_theme;     // nothing when the system reports no theme
  std::function<void()> register_fonts;  // the shell's font set-up; may be empty
  // Called from the worker with every event and at the run's end, so that a window that draws
  // only on change takes them in; may be empty.
  std::function<void()> wake = {};
};

// Where the application meets the machine. The defaults are the real ones; tests replace them.
struct AppSeams {
  std::function<Language()> choose_language;
  std::shared_ptr<const SystemServices> services;  // the desktop scan and every run's copy
  WorkerBody worker_body;
  // How long closing the window waits for a run to stop and remove what it made.
  std::chrono::milliseconds stop_wait = std::chrono::seconds(3);
  static AppSeams real();
};

class LogCollectorApp {
 public:
  explicit LogCollectorApp(const CreationContext& context, AppSeams seams = AppSeams::real());
  LogCollectorApp(const LogCollectorApp&) = delete;
  LogCollectorApp& operator=(const LogCollectorApp&) = delete;
  // Closing the window while a run goes on: the run is asked to stop (its events have nobody to
  // go to any more), and the window waits, at most `stop_wait`, for it to remove its staging
  // folder and partial archive. A run that takes longer is cut off when the process ends; the
  // next run's clean-up then finishes the job.
  ~LogCollectorApp();

  // Starts one run on a new detached thread, with a channel of its own, and shows the
  // "collecting" text. Refused (false) until the intake has seen the end of the last run: two
  // runs would share the desktop, the staging folder names, the target processes and the cache
  // folders.
  bool start_collection();
  // Applies every queued event in arrival order; one of 1.0 or more ends `is_collecting`. Once
  // the run's channel is drained (its worker has let go of it and every event is applied), the
  // run has ended and its outcome can be taken.
  void apply_events();
  StatusSnapshot status_snapshot();

  // The collect button: asks first when an earlier package lies on the desktop.
  void request_collection();
  // The confirmation dialog's answers.
  void confirm_collection();
  void cancel_collection();

  // Follows the system theme when the shell reports one; keeps the last scheme otherwise.
  void follow_system_theme(std::optional<Theme> theme);

  bool is_collecting() const { return is_collecting_; }
  bool show_confirm_dialog() const { return show_confirm_dialog_; }
  bool dark_mode() const { return dark_mode_; }
  const std::optional<std::string>& existing_log() const { return existing_log_; }
  const Language& language() const { return language_; }
  const TextTable& texts() const { return texts_; }
  std::string text(TextKey key) const { return lookup(texts_, language_, key); }
  // Whether the current run's worker still holds its channel.
  bool worker_alive() const { return run_ && !run_->events.closed(); }
  // The outcome of the last run, once, after the intake that applied its last event.
  std::optional<RunOutcome> take_finished_run() { return std::exchange(finished_run_, std::nullopt); }

 private:
  // The run in progress, until the intake has applied its last event.
  struct Run {
    ProgressReceiver events;
    // Set by the worker before it lets go of the channel, so it is ready once the channel is
    // drained.
    std::future<RunOutcome> outcome;
  };

  TextTable texts_;
  Language language_;
  CollectionRun collector_;
  std::shared_ptr<StatusRecord> status_;
  bool is_collecting_ = false;
  bool show_confirm_dialog_ = false;
  std::optional<std::string> existing_log_;
  bool dark_mode_ = false;

  std::shared_ptr<const SystemServices> services_;
  WorkerBody worker_body_;
  std::chrono::milliseconds stop_wait_;
  std::function<void()> wake_;
  std::optional<Run> run_;
  std::optional<RunOutcome> finished_run_;
};

}  // namespace vkt
