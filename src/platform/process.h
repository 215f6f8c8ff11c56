#pragma once
// Starting a Windows program and capturing what it writes: the program is given by absolute
// path, gets no console window, reads an empty standard input, has both outputs read whole, and
// inherits those three handles and no other. It runs in a job object of its own, so that its run
// lasts until it and every program it started have ended, and all of them end together at its
// time limit, or at the latest when the run is over. Where the system refuses the job, the
// program runs alone: its time limit then ends the program itself.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vkt::platform {

// Puts the started, still suspended program (a process HANDLE) into its job (a job HANDLE):
// AssignProcessToJobObject, unless a test stands in for a system that refuses it (Windows 7, or
// a parent job that allows neither breakaway nor nesting), which Wine never does.
using JobAssignment = std::function<Result<void>(void* job, void* process)>;

struct ProcessOutput {
  std::string out;  // the bytes of standard output, as written
  std::string err;  // the bytes of standard error, as written
  unsigned long exit_code = 0;
  bool timed_out = false;  // ended at its time limit; the exit code then says nothing
  // Why the program ran without a job, when it did: programs it started were then neither
  // awaited nor ended with it.
  std::optional<Error> without_job;
};

// A program that has been started and whose output is collected by `finish`.
class RunningProcess {
 public:
  // Starts `program` (never searched for) with `args` (UTF-8). The time limit counts from here.
  // The error is the operating-system error of a program that cannot be started.
  static Result<RunningProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds time_limit, const JobAssignment& assign_job = {});

  RunningProcess(RunningProcess&&) noexcept;
  RunningProcess& operator=(RunningProcess&&) noexcept;
  // Ends whatever of the program and its descendants still runs.
  ~RunningProcess();

  // Reads both outputs until the program and every program it started have ended, or until its
  // time limit, when they are all ended. Either way no process of the job is left.
  Result<ProcessOutput> finish();

  // Ends the program and everything it started now. Safe from another thread while `finish`
  // waits, which then returns at once.
  void end() const;

 private:
  struct State;
  explicit RunningProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts the program, waits until it and everything it started have ended or its time limit is
// reached, and returns everything they wrote.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit, const JobAssignment& assign_job = {});

// The command line that makes the program's C runtime see exactly `args`: an argument that is
// empty or holds white space or a quote is quoted, with the backslashes before a quote escaped.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vkt::platform
