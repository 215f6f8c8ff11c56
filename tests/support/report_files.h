#pragma once
// Reading the report files that collectors write.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::test {

// The report's content after its header, which must be the title, "Collected at: " with a local
// time of the form 2024-05-01 09:03:07, and 80 separator characters, each ending in "\n".
std::string report_body(const std::filesystem::path& file, std::string_view title, char separator = '-');

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

}  // namespace vkt::test
