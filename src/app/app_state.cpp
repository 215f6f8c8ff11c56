#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "collector/existing_package.h"

namespace vkt {
namespace {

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
    : LogCollectorApp(make_progress_channel(), context, std::move(seams)) {}

LogCollectorApp::LogCollectorApp(std::pair<ProgressSender, ProgressReceiver> channel, const CreationContext& context,
                                 AppSeams seams)
    : events_(std::move(channel.second)),
      event_sender_(std::move(channel.first)),
      texts_(build_text_table()),
      language_(seams.choose_language()),
      services_(std::move(seams.services)),
      worker_body_(std::move(seams.worker_body)) {
  if (context.register_fonts) context.register_fonts();
  collector_ = CollectionRun::create(services_);
  status_ = std::make_shared<StatusRecord>();
  status_->text = text(TextKey::ready);
  status_->progress = 0.0f;
  is_collecting_ = false;
  show_confirm_dialog_ = false;
  existing_log_.reset();
  dark_mode_ = context.system_theme == Theme::dark;
}

bool LogCollectorApp::start_collection() {
  if (worker_alive()) return false;
  is_collecting_ = true;

  auto token = std::make_shared<int>(0);
  worker_token_ = token;
  auto slot = std::make_shared<OutcomeSlot>();
  worker_outcome_ = slot;
  try {
    std::thread([body = worker_body_, run = collector_, sender = event_sender_, language = language_, texts = texts_,
                 token = std::move(token), slot = std::move(slot)]() mutable {
      RunOutcome outcome = body(std::move(run), std::move(sender), std::move(language), std::move(texts));
      {
        std::lock_guard lock(slot->mutex);
        slot->outcome = std::move(outcome);
      }
      token.reset();
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }

  std::lock_guard lock(status_->mutex);
  status_->text = text(TextKey::collecting);
  status_->progress = 0.0f;
  return true;
}

void LogCollectorApp::apply_events() {
  worker_running_at_intake_ = worker_alive();
  while (auto event = events_.try_receive()) {
    std::lock_guard lock(status_->mutex);
    status_->text = std::move(event->text);
    status_->progress = event->progress;
    if (event->progress >= 1.0f) is_collecting_ = false;
  }
}

std::optional<RunOutcome> LogCollectorApp::take_finished_run() {
  if (worker_running_at_intake_ || !worker_outcome_) return std::nullopt;
  std::optional<RunOutcome> outcome;
  {
    std::lock_guard lock(worker_outcome_->mutex);
    outcome = std::move(worker_outcome_->outcome);
  }
  worker_outcome_.reset();
  return outcome;
}

StatusSnapshot LogCollectorApp::status_snapshot() {
  std::lock_guard lock(status_->mutex);
  return StatusSnapshot{status_->text, status_->progress, is_collecting_, worker_running_at_intake_};
}

void LogCollectorApp::request_collection() {
  if (is_collecting_ || worker_alive()) return;
  if (auto name = find_existing_package(*services_)) {
    existing_log_ = std::move(*name);
    show_confirm_dialog_ = true;
    return;
  }
  start_collection();
}

void LogCollectorApp::confirm_collection() {
  show_confirm_dialog_ = false;
  start_collection();
}

void LogCollectorApp::cancel_collection() { show_confirm_dialog_ = false; }

void LogCollectorApp::follow_system_theme(std::optional<Theme> theme) {
  if (theme) dark_mode_ = *theme == Theme::dark;
}

}  // namespace vkt
