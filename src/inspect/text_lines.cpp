/*
 * Splits, trims and lower-cases text; trimmed and first_word return views that are valid only as
 * long as the caller's text, while lines_of and ascii_lower return copies.
 */
#include "inspect/text_lines.h"

namespace vkt::inspect {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string_view first_word(std::string_view text) {
  text = trimmed(text);
  return text.substr(0, text.find_first_of(" \t"));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes outside A to Z stay unchanged, so UTF-8 letters remain whole.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace vkt::inspect
