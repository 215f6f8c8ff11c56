/*
 * Reads back reports and folder listings in a form that tests can compare directly.
 */
#include "support/report_files.h"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace vkt::test {

std::string report_body(const std::filesystem::path& file, std::string_view title, char separator) {
  const std::string content = read_text(file);
  std::string pattern = "^";
  pattern.append(title).append("\nCollected at: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\n");
  pattern.append(80, separator).append("\n");
  std::smatch match;
  if (!std::regex_search(content, match, std::regex(pattern))) {
    // The failure is not fatal: the test goes on with the whole content, header included.
    ADD_FAILURE() << "no report header \"" << title << "\" in " << platform::path_text(file) << ":\n" << content;
    return content;
  }
  return match.suffix();
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A folder that cannot be listed gives the same empty result as an empty one.
  if (auto entries = platform::list_directory(folder)) {
    for (const auto& entry : *entries) names.push_back(platform::to_utf8(entry.name));
  }
  // Order is by UTF-8 bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vkt::test
