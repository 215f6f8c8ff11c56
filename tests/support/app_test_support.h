#pragma once
// Helpers for the application tests: a worker body that the test steers, seams over a scratch
// desktop, and waiting for a condition with a time limit.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace vkt::test {

// A worker that records its input, lends its sending end to the test, and stays alive until
// the test releases it.
class ScriptedWorker : public std::enable_shared_from_this<ScriptedWorker> {
 public:
  static std::shared_ptr<ScriptedWorker> create() { return std::make_shared<ScriptedWorker>(); }
  WorkerBody body();

  // Waits until `count` workers have started; false on time-out.
  bool wait_started(int count = 1);
  int started() const;
  // Sends events as the running worker.
  void send(const std::vector<ProgressEvent>& events);
  // Lets the worker end with that outcome.
  void release(RunOutcome outcome = fail("the scripted run ended"));

  struct Input {
    std::size_t issues = 0;
    std::size_t targets = 0;
    Language language;
    std::string ready_text;  // the worker's copy of the table, read back
  };
  std::vector<Input> inputs() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
  std::optional<ProgressSender> sender_;
  RunOutcome outcome_ = fail("the scripted run ended");
  std::vector<Input> inputs_;
};

// Seams for tests: a fixed language, the desktop folder given (or a failing desktop query), and
// the scripted worker.
AppSeams test_seams(std::optional<std::filesystem::path> desktop, std::shared_ptr<ScriptedWorker> worker,
                    Language language = "en");

}  // namespace vkt::test
