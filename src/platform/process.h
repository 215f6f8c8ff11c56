#pragma once
// Starting a Windows program and capturing what it writes: the program is given by absolute
// path, gets no console window, reads an empty standard input, has both outputs read whole, and
// inherits those three handles and no other. It runs in a job object of its own, so that its run
// lasts until it and every program it started have ended, and all of them end together at its
// time limit, or at the latest when the run is over. The job's own count of its processes says
// when it is empty: its messages only prompt the question, as they may be lost or come from a
// job nested in it. What the program leaves running after its own end gets a grace period and is
// then ended, without costing the whole time limit. Where the system refuses the job, the
// program runs alone: its time limit then ends the program itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vkt::platform {

// What joining a started program to its job takes: the still suspended program (a process
// HANDLE), its job (a job HANDLE), and the run's completion port (a HANDLE) that is to hear the
// job's messages under `key`.
struct JobJoin {
  void* job = nullptr;
  void* process = nullptr;
  void* port = nullptr;
  std::uintptr_t key = 0;
};
// Joins the program to its job. Tests stand in for what Wine never does: a system that refuses
// the job (Windows 7, or a parent job that allows neither breakaway nor nesting), messages that
// are lost, or a message of a job nested in it.
using JobAssignment = std::function<Result<void>(const JobJoin&)>;
// The system's own way: the job's messages go to the port, then AssignProcessToJobObject.
Result<void> join_job(const JobJoin& join);

// How long the job may take to empty once the program itself has ended: dxdiag leaves its
// report to a program it started, which needs a few seconds more.
inline constexpr std::chrono::milliseconds leftover_grace{10'000};

struct ProcessOutput {
  std::string out;  // the bytes of standard output, as written
  std::string err;  // the bytes of standard error, as written
  unsigned long exit_code = 0;
  bool timed_out = false;  // ended at its time limit; the exit code then says nothing
  // Programs it started that still ran when the grace after its own end was over, and were then
  // ended; the run itself counts as ended, with its own exit code.
  unsigned long left_running = 0;
  // Why the program ran without a job, when it did: programs it started were then neither
  // awaited nor ended with it.
  std::optional<Error> without_job;
};

// A program that has been started and whose output is collected by `finish`.
class RunningProcess {
 public:
  // Starts `program` (never searched for) with `args` (UTF-8). The time limit counts from here;
  // the grace from the program's own end. The error is the operating-system error of a program
  // that cannot be started.
  static Result<RunningProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::chrono::milliseconds time_limit, const JobAssignment& assign_job = {},
                                      std::chrono::milliseconds grace = leftover_grace);

  RunningProcess(RunningProcess&&) noexcept;
  RunningProcess& operator=(RunningProcess&&) noexcept;
  // Ends whatever of the program and its descendants still runs.
  ~RunningProcess();

  // Reads both outputs until the program and every program it started have ended, or until the
  // grace after the program's own end or its time limit, when they are all ended. Either way no
  // process of the job is left.
  Result<ProcessOutput> finish();

  // Ends the program and everything it started now. Safe from another thread while `finish`
  // waits, which then returns at once.
  void end() const;

 private:
  struct State;
  explicit RunningProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts the program, waits until it and everything it started have ended (or the grace after
// its own end or its time limit is over) and returns everything they wrote.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit, const JobAssignment& assign_job = {},
                                  std::chrono::milliseconds grace = leftover_grace);

// The command line that makes the program's C runtime see exactly `args`: an argument that is
// empty or holds white space or a quote is quoted, with the backslashes before a quote escaped.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vkt::platform
