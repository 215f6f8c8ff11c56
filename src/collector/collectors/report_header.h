#pragma once
// The three lines every report file begins with: its title, "Collected at: " with the local
// time the header is written, and a separator of 80 characters.
#include <string>
#include <string_view>

namespace vkt {

std::string report_header(std::string_view title, char separator = '-');

// The local time as "%Y-%m-%d %H:%M:%S".
std::string local_time_text();

}  // namespace vkt
