/*
 * Runs a worker whose start, events and end are decided by the test. The worker's thread records
 * its input, lends out its sender and waits; the test's thread waits for the start, sends events
 * and releases it. Both sides meet under one mutex and one condition variable.
 */
#include "support/app_test_support.h"

#include <thread>

namespace vkt::test {

WorkerBody ScriptedWorker::body() {
  // The captured pointer keeps the object alive while a body exists; shared_from_this() needs an
  // object already owned by a shared_ptr.
  return [self = shared_from_this()](CollectionRun run, ProgressSender sender, Language language, TextTable texts) {
    std::unique_lock lock(self->mutex_);
    self->inputs_.push_back({run.issues.size(), run.targets.size(), language, lookup(texts, language, TextKey::ready)});
    self->sender_.emplace(std::move(sender));
    ++self->started_;
    self->changed_.notify_all();
    // Waiting gives up the mutex, so send() and inputs() can run meanwhile. released_ stays true,
    // so a worker started after the release ends at once.
    self->changed_.wait(lock, [&] { return self->released_; });
    // A real worker's sending end goes with its body.
    self->sender_.reset();
    return self->outcome_;
  };
}

bool ScriptedWorker::wait_started(int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= count; });
}

int ScriptedWorker::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void ScriptedWorker::send(const std::vector<ProgressEvent>& events) {
  std::lock_guard lock(mutex_);
  // sender_ is filled only between a worker's start and its end: call wait_started() first.
  for (const auto& event : events) (void)sender_->send(event);
}

void ScriptedWorker::release(RunOutcome outcome) {
  std::lock_guard lock(mutex_);
  released_ = true;
  outcome_ = std::move(outcome);
  changed_.notify_all();
}

std::vector<ScriptedWorker::Input> ScriptedWorker::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

AppSeams test_seams(std::optional<std::filesystem::path> desktop, std::shared_ptr<ScriptedWorker> worker,
                    Language language) {
  // A copy, so that replacing the desktop query leaves the real services unchanged.
  auto services = std::make_shared<SystemServices>(*SystemServices::real());
  services->desktop_folder = [desktop]() -> Result<std::filesystem::path> {
    if (!desktop) return fail("the desktop folder is unknown");
    return *desktop;
  };
  return AppSeams{
      .choose_language = [language] { return language; },
      .services = std::move(services),
      .worker_body = worker->body(),
      // A scripted worker ends only when the test releases it.
      .stop_wait = std::chrono::milliseconds(0),
  };
}

}  // namespace vkt::test
