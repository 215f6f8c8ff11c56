/*
 * Runs one collection at a time on a detached worker and carries its progress to the window. A
 * request either opens the dialog or starts a run; the worker then sends events through the
 * channel, and `apply_events` copies them into the status until the channel is drained, when it
 * takes the outcome and clears `run_`. `run_`, not `is_collecting_`, decides whether a new run may
 * start. The status mutex covers only the text and the progress.
 */
#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "collector/existing_package.h"

namespace vkt {
namespace {

// `_Exit` ends the process at once, without running destructors or exit handlers.
[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::fputs("\n", stderr);
  std::_Exit(101);
}

}  // namespace

AppSeams AppSeams::real() {
  return AppSeams{
      .choose_language = [] { return vkt::choose_language(); },
      .services = SystemServices::real(),
      .worker_body =
          [](CollectionRun run, ProgressSender sender, Language language, TextTable texts) {
            return run_worker(std::move(run), std::move(sender), std::move(language), std::move(texts));
          },
  };
}

LogCollectorApp::LogCollectorApp(const CreationContext& context, AppSeams seams)
    : texts_(build_text_table()),
      language_(seams.choose_language()),
      services_(std::move(seams.services)),
      worker_body_(std::move(seams.worker_body)),
      stop_wait_(seams.stop_wait),
      wake_(context.wake) {
  if (context.register_fonts) context.register_fonts();
  // Created here and not in the initialiser list: members are initialised in declaration order,
  // and `collector_` is declared before `services_`, which it needs.
  collector_ = CollectionRun::create(services_);
  status_ = std::make_shared<StatusRecord>();
  status_->text = text(TextKey::ready);
  status_->progress = 0.0f;
  is_collecting_ = false;
  show_confirm_dialog_ = false;
  existing_log_.reset();
  // A theme the system did not report compares unequal to dark, so the window starts light.
  dark_mode_ = context.system_theme == Theme::dark;
}

LogCollectorApp::~LogCollectorApp() {
  if (!run_) return;
  // Moved out first, because resetting `run_` would destroy the future along with the receiver. A
  // future that comes from a promise does not block when destroyed, so the time limit below holds.
  std::future<RunOutcome> outcome = std::move(run_->outcome);
  run_.reset();  // the receiving end goes: every send of the run fails from now on
  outcome.wait_for(stop_wait_);
}

bool LogCollectorApp::start_collection() {
  if (run_) return false;
  auto [sender, receiver] = make_progress_channel(wake_);
  std::promise<RunOutcome> outcome;
  run_.emplace(Run{std::move(receiver), outcome.get_future()});
  is_collecting_ = true;
  try {
    // The lambda captures copies or moved values and never `this`, so the detached thread can
    // outlive the application object.
    std::thread([body = worker_body_, run = collector_, sender = std::move(sender), language = language_,
                 texts = texts_, outcome = std::move(outcome)]() mutable {
      // The body gets a copy: this sending end goes only after the outcome is set, so the
      // channel closes last.
      const ProgressSender last = std::move(sender);
      outcome.set_value(body(std::move(run), last, std::move(language), std::move(texts)));
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }

  // The worker may already be sending, but its events wait in the channel until `apply_events`, so
  // this text cannot overwrite a newer one.
  std::lock_guard lock(status_->mutex);
  status_->text = text(TextKey::collecting);
  status_->progress = 0.0f;
  return true;
}

void LogCollectorApp::apply_events() {
  if (!run_) return;
  while (auto event = run_->events.try_receive()) {
    std::lock_guard lock(status_->mutex);
    // The masking's line follows the result, which stays in view.
    if (event->key == TextKey::personal_data_masked)
      status_->text.append("\n").append(shown_text(*event, texts_, language_));
    else
      status_->text = shown_text(*event, texts_, language_);
    status_->progress = event->progress;
    // `run_` stays set after this, so a new request is still refused until the channel is drained.
    if (event->progress >= 1.0f) is_collecting_ = false;
  }
  // Checked after the intake, in one step with the queue: an event sent meanwhile waits for the
  // next frame, and the run ends only after it.
  if (!run_->events.drained()) return;
  finished_run_ = run_->outcome.get();
  run_.reset();
}

StatusSnapshot LogCollectorApp::status_snapshot() {
  std::lock_guard lock(status_->mutex);
  return StatusSnapshot{status_->text, status_->progress, is_collecting_, run_.has_value()};
}

void LogCollectorApp::request_collection() {
  if (is_collecting_ || run_) return;
  if (auto name = find_existing_package(*services_)) {
    existing_log_ = std::move(*name);
    show_confirm_dialog_ = true;
    return;
  }
  start_collection();
}

// Starts without scanning the desktop again; `start_collection` still refuses while a run is in
// progress.
void LogCollectorApp::confirm_collection() {
  show_confirm_dialog_ = false;
  start_collection();
}

void LogCollectorApp::cancel_collection() { show_confirm_dialog_ = false; }

void LogCollectorApp::follow_system_theme(std::optional<Theme> theme) {
  if (theme) dark_mode_ = *theme == Theme::dark;
}

}  // namespace vkt
