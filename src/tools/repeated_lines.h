#pragma once
// vkt-collect's plain output shows a progress line only when what it shows changes: the packing
// sends the same text many times with a growing fraction, and a person reading the console
// learns nothing from the repeats. The comparison is of the line as
// printed, the fraction in front of it aside, so it holds whatever the line's text is made of.
#include <string>
#include <string_view>

namespace vkt {

class RepeatedLineFilter {
 public:
  // Whether `line` shows something other than the last line it let through.
  bool shows(std::string_view line);

 private:
  std::string last_;
  bool any_ = false;
};

}  // namespace vkt
