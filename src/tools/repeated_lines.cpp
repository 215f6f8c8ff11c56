#include "tools/repeated_lines.h"

namespace vkt {
namespace {

// The line without its leading "[fraction] ", when it has one.
std::string_view after_fraction(std::string_view line) {
  if (!line.starts_with('[')) return line;
  const size_t end = line.find("] ");
  return end == std::string_view::npos ? line : line.substr(end + 2);
}

}  // namespace

bool RepeatedLineFilter::shows(std::string_view line) {
  const std::string_view text = after_fraction(line);
  if (any_ && text == last_) return false;
  last_.assign(text);
  any_ = true;
  return true;
}

}  // namespace vkt
