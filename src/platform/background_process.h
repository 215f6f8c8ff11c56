#pragma once
// A Windows program started now whose output is collected on a thread of its own, so that
// several programs run at the same time as each other and as the caller's own work. Whoever
// needs the result takes it later; a program whose result is never taken is ended.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vkt::platform {

class BackgroundProcess {
 public:
  // Work that must follow the program's end closely, done on the collecting thread before the
  // result can be taken (for example waiting for a file the program writes).
  using Then = std::function<void(const Result<ProcessOutput>&)>;

  // Starts `program` at once (see RunningProcess::start; the time limit counts from here). A
  // program that cannot be started gives its error when the result is taken.
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds time_limit, Then then = {}, const JobAssignment& assign_job = {});
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // Ends the program if it still runs and waits for the collecting thread.
  ~BackgroundProcess();

  // Waits until the program has ended and `then` has run; the same as run_process would give.
  // `keep_going`, when given, is asked about every 100 ms while it waits: its failure ends the
  // wait with that failure, and the program is ended with this object. Once, unless stopped.
  using Check = std::function<Result<void>()>;
  Result<ProcessOutput> take(const Check& keep_going = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vkt::platform
