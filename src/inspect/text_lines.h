#pragma once
// Small helpers for the text entries of an archive: lines ended by "\n" or "\r\n", trimming,
// and case folding of ASCII.
#include <string>
#include <string_view>
#include <vector>

namespace vkt::inspect {

// Calls `visit` with each line, without its line end; a last line without one counts too.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> lines_of(std::string_view text);
std::string_view trimmed(std::string_view text);
std::string_view first_word(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace vkt::inspect
