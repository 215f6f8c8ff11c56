/*
 * Joins chunks of bytes into lines and keeps the latest notable ones. Chunks may be cut anywhere,
 * since an unfinished line waits in partial_; finish comes last, to look at a line without a
 * newline.
 */
#include "inspect/log_tail.h"

#include <algorithm>
#include <array>

#include "platform/utf8.h"

namespace vkt::inspect {

bool LogTail::is_notable(std::string_view line) {
  static constexpr std::array<std::string_view, 4> marks{"ERROR", "FATAL", "WARN", "Exception"};
  for (const auto mark : marks)
    if (line.find(mark) != std::string_view::npos) return true;
  return false;
}

void LogTail::line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!is_notable(text)) return;
  kept_.emplace_back(text);
  if (kept_.size() > limit_) kept_.pop_front();
}

void LogTail::add(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    // partial_ stays shorter than max_line, so room is at least 1 and each turn moves forward.
    const size_t room = max_line - partial_.size();
    if (end == std::string_view::npos && bytes.size() < room) {
      partial_.append(bytes);
      return;
    }
    const size_t take = std::min(end == std::string_view::npos ? bytes.size() : end, room);
    if (partial_.empty()) {
      line(bytes.substr(0, take));
    } else {
      partial_.append(bytes.substr(0, take));
      line(partial_);
      partial_.clear();
    }
    // The newline is skipped only when the line ended there, not when it was cut at max_line.
    bytes.remove_prefix(take == end ? take + 1 : take);
  }
}

std::vector<std::string> LogTail::finish() {
  if (!partial_.empty()) line(partial_);
  partial_.clear();
  std::vector<std::string> lines;
  for (const auto& kept : kept_) lines.push_back(platform::utf8_lossy(kept));
  kept_.clear();
  return lines;
}

}  // namespace vkt::inspect
