#pragma once
// Tests stand stub programs in for Windows programs: one stub executable, copied under each
// program's name into a folder of the test's own, follows the script written next to it and
// records the arguments of every run.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace vkt::test {

// What a stub does when it runs, step by step.
class StubScript {
 public:
  StubScript& out(std::string_view bytes, unsigned long times = 1);
  StubScript& err(std::string_view bytes, unsigned long times = 1);
  // Writes the bytes into the file whose path is argument `index` (1 = first argument).
  StubScript& write_arg_file(int index, std::string_view bytes);
  StubScript& read_stdin();
  StubScript& sleep(unsigned long milliseconds);
  // Starts the program `name` of the same folder, which inherits the standard handles and gets
  // the same arguments, and goes on without waiting for it. Its process ID is then known to
  // StubFolder::pid.
  StubScript& spawn(std::string_view name);
  // Starts the program `name` of the same folder, with the standard handles, in a job of its own,
  // and waits for it to end.
  StubScript& nested_job(std::string_view name);
  // Writes its process ID for the test (see StubFolder::pid).
  StubScript& write_pid();
  // Writes whether it has a console window (see StubFolder::console_report).
  StubScript& report_console();
  StubScript& exit(unsigned long code);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class StubFolder {
 public:
  // Installs the program `name` + ".exe", following `script`.
  void add(std::string_view name, const StubScript& script = {});
  // Where the program is (or would be).
  fs::path program(std::string_view name) const;
  // The arguments of each run of the program so far, in order.
  std::vector<std::vector<std::string>> runs(std::string_view name) const;
  // Everything the program read from standard input (with a read-stdin step).
  std::string stdin_bytes(std::string_view name) const;
  // The process ID of the last run that wrote it (write-pid, or spawned); 0 if none did.
  unsigned long pid(std::string_view name) const;
  // Whether the process whose ID `pid` gives has ended, or ends within a few seconds (ending a
  // process completes a moment after it was asked to end); false when no ID was written.
  bool has_ended(std::string_view name) const;
  // "console window" or "no console window", as the last run with a report-console step saw it.
  std::string console_report(std::string_view name) const;
  // Resolves every program name into this folder.
  std::function<fs::path(std::string_view)> resolver() const;
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// The system information collector's programs, each ending well with a line of its report.
void install_working_programs(StubFolder& stubs);

// The stub executable the test build produces.
fs::path stub_executable();

}  // namespace vkt::test
