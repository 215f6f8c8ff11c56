/*
 * Sends the process's standard output to a scratch file and reads that file back as lines; the
 * redirect is process-wide, so captures that overlap must end in reverse order.
 */
#include "stubs/console_capture.h"

#include <sstream>

namespace vkt::test {

ConsoleCapture::ConsoleCapture() : previous_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  file_ = platform::unique_hfile(CreateFileW((dir_.path() / L"console.txt").c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  SetStdHandle(STD_OUTPUT_HANDLE, file_.get());
}

// This body runs before the members are destroyed, so standard output is switched back before
// file_ closes.
ConsoleCapture::~ConsoleCapture() { SetStdHandle(STD_OUTPUT_HANDLE, previous_); }

std::vector<std::string> ConsoleCapture::lines() const {
  std::istringstream text(read_text(dir_.path() / L"console.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // A colour sequence is ESC, "[", digits, "m".
    for (size_t at; (at = line.find('\x1b')) != std::string::npos;) line.erase(at, line.find('m', at) - at + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vkt::test
