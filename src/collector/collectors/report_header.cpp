/*
 * Builds the opening lines of a report, with the local time taken at the moment of the call.
 */
#include "collector/collectors/report_header.h"

#include <ctime>

namespace vkt {

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion yields a fixed text of the same shape, so a header can still be built.
  if (localtime_s(&local, &now) != 0) return "1970-01-01 00:00:00";
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string report_header(std::string_view title, char separator) {
  std::string header(title);
  header += "\nCollected at: " + local_time_text() + "\n";
  header.append(80, separator);
  header += '\n';
  return header;
}

}  // namespace vkt
