#pragma once
// What a run did, for the archive's manifest: each of its steps with its duration and outcome,
// and each Windows program it ran with its exit code and duration. Programs end on their own
// threads, so the record locks.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace vkt {

enum class StepOutcome { ok, failed, skipped };

struct StepRecord {
  std::string name;
  double seconds = 0.0;
  StepOutcome outcome = StepOutcome::ok;
  std::string error;  // the failure's text
};

struct CommandRecord {
  std::string program;  // the file name, such as "systeminfo.exe"
  std::vector<std::string> arguments;
  std::optional<unsigned long> exit_code;  // none when it could not start or was ended at its time limit
  double seconds = 0.0;
  bool timed_out = false;
  std::chrono::steady_clock::time_point started;
  std::string error = {};  // why it could not start, when it could not
};

// Seconds from `start` to now, to the millisecond.
double seconds_since(std::chrono::steady_clock::time_point start);

class RunRecord {
 public:
  void add_step(StepRecord step);
  void add_command(CommandRecord command);
  std::vector<StepRecord> steps() const;
  // In the order they started.
  std::vector<CommandRecord> commands() const;

  // Runs `step` and notes it under `name`: its duration, and "failed" with the error's text when
  // it returns a failed Result. Returns what the step returned.
  template <class Step>
  auto timed(std::string name, Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    auto result = std::forward<Step>(step)();
    StepRecord noted{std::move(name), seconds_since(start), StepOutcome::ok, {}};
    if (!result) {
      noted.outcome = StepOutcome::failed;
      noted.error = result.error().text;
    }
    add_step(std::move(noted));
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<StepRecord> steps_;
  std::vector<CommandRecord> commands_;
};

}  // namespace vkt
