/*
 * Gathers a run's steps and commands behind one mutex and hands out copies, so readers hold
 * nothing that another thread may still grow. Steps keep the order in which they were added.
 */
#include "collector/run_record.h"

#include <algorithm>

namespace vkt {

double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return static_cast<double>(elapsed.count()) / 1000.0;
}

void RunRecord::add_step(StepRecord step) {
  const std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

void RunRecord::add_command(CommandRecord command) {
  const std::lock_guard lock(mutex_);
  commands_.push_back(std::move(command));
}

std::vector<StepRecord> RunRecord::steps() const {
  const std::lock_guard lock(mutex_);
  return steps_;
}

std::vector<CommandRecord> RunRecord::commands() const {
  std::vector<CommandRecord> commands;
  {
    const std::lock_guard lock(mutex_);
    commands = commands_;
  }
  // Sorts the copy after the lock is released; commands with equal start times stay in the order
  // added.
  std::ranges::stable_sort(commands, {}, &CommandRecord::started);
  return commands;
}

}  // namespace vkt
