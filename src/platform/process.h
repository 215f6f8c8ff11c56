#pragma once
// Starting a Windows program and capturing what it writes: the program is given by absolute
// path, gets no console window, reads an empty standard input, and has both outputs read whole.
// It runs in a job object of its own, so that it and every program it starts end together: at
// its time limit, or at the latest when the run is over.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vkt::platform {

struct ProcessOutput {
  std::string out;  // the bytes of standard output, as written
  std::string err;  // the bytes of standard error, as written
  unsigned long exit_code = 0;
  bool timed_out = false;  // ended at its time limit; the exit code then says nothing
};

// A program that has been started and whose output is collected by `finish`.
class RunningProcess {
 public:
  // Starts `program` (never searched for) with `args` (UTF-8). The time limit counts from here.
  // The error is the operating-system error of a program that cannot be started.
  static Result<RunningProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds time_limit);

  RunningProcess(RunningProcess&&) noexcept;
  RunningProcess& operator=(RunningProcess&&) noexcept;
  // Ends whatever of the program and its descendants still runs.
  ~RunningProcess();

  // Reads both outputs until the program ends or its time limit is reached; in that case the
  // program and everything it started are ended. Either way no process of the job is left.
  Result<ProcessOutput> finish();

  // Ends the program and everything it started now. Safe from another thread while `finish`
  // waits, which then returns at once.
  void end() const;

 private:
  struct State;
  explicit RunningProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts the program, waits until it ends or its time limit is reached, and returns everything
// it wrote.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit);

// The command line that makes the program's C runtime see exactly `args`: an argument that is
// empty or holds white space or a quote is quoted, with the backslashes before a quote escaped.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vkt::platform
