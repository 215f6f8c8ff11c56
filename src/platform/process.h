#pragma once
// Starting a Windows program and capturing what it writes: the program is given by absolute
// path, standard input is empty, standard output and standard error are each read whole, and
// the wait has no time limit.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vkt::platform {

struct ProcessOutput {
  std::string out;  // the bytes of standard output, as written
  std::string err;  // the bytes of standard error, as written
  unsigned long exit_code = 0;
};

// Starts `program` (never searched for) with `args` (UTF-8), waits until it ends and returns
// everything it wrote. The error is the operating-system error of a program that cannot be
// started.
Result<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// The command line that makes the program's C runtime see exactly `args`: an argument that is
// empty or holds white space or a quote is quoted, with the backslashes before a quote escaped.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vkt::platform
