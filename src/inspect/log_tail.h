#pragma once
// The last error and warning lines of a service log, gathered while its data streams past:
// lines holding "ERROR", "FATAL", "WARN" or "Exception" (as written, so "WARNING" counts),
// at most `limit` of them, the latest kept.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::inspect {

class LogTail {
 public:
  static constexpr size_t default_limit = 20;
  // A line longer than this is cut there: the rest is looked at as a line of its own.
  static constexpr size_t max_line = 64 * 1024;

  explicit LogTail(size_t limit = default_limit) : limit_(limit) {}

  void add(std::string_view bytes);
  // The lines kept, oldest first, as UTF-8 (invalid bytes as U+FFFD), after the last line.
  std::vector<std::string> finish();

  static bool is_notable(std::string_view line);

 private:
  void line(std::string_view text);

  size_t limit_;
  std::string partial_;
  std::deque<std::string> kept_;
};

}  // namespace vkt::inspect
