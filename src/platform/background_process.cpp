/*
 * Starts a program and passes its result between threads through a promise and a future. The
 * collector thread waits in finish(), runs `then` and after that fulfils the promise, which is
 * what take() waits for.
 */
#include "platform/background_process.h"

#include <future>
#include <optional>
#include <thread>

namespace vkt::platform {

// The thread comes last, so that it is joined before the process and the promise go.
struct BackgroundProcess::State {
  std::optional<RunningProcess> process;
  std::future<Result<ProcessOutput>> result;
  bool taken = false;
  std::jthread collector;
};

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds time_limit, Then then,
                                     const JobAssignment& assign_job)
    : state_(std::make_unique<State>()) {
  std::promise<Result<ProcessOutput>> promise;
  state_->result = promise.get_future();
  auto started = RunningProcess::start(program, args, time_limit, assign_job);
  // Without a program there is no thread: `then` runs on the caller's thread, and the error is
  // ready for take() at once.
  if (!started) {
    Result<ProcessOutput> failed = fail(started.error());
    if (then) then(failed);
    promise.set_value(std::move(failed));
    return;
  }
  state_->process.emplace(std::move(*started));
  // The thread keeps a pointer into State, so State must outlive it.
  state_->collector = std::jthread([process = &*state_->process, promise = std::move(promise),
                                    then = std::move(then)]() mutable {
    auto output = process->finish();
    if (then) then(output);
    promise.set_value(std::move(output));
  });
}

BackgroundProcess::~BackgroundProcess() {
  if (!state_) return;
  // Nobody will read the output: the program need not run to its time limit.
  if (!state_->taken && state_->process) state_->process->end();
}

Result<ProcessOutput> BackgroundProcess::take(const Check& keep_going) {
  while (keep_going && state_->result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    VKT_TRY(keep_going());
  // Set only once the wait is over: a wait stopped by keep_going leaves it false, and the
  // destructor then ends the program.
  state_->taken = true;
  return state_->result.get();
}

}  // namespace vkt::platform
