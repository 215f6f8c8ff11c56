#pragma once
// Reads back what an archive lists, without any ZIP code of the program.
#include <cstdint>
#include <string>
#include <vector>

namespace vkt::test {

// The names in the central directory, found through the end record (the writer adds no
// comment); "<no end record>" or "<bad central record>" when the bytes are not such an archive.
std::vector<std::string> central_directory_names(const std::string& archive);

struct ListedEntry {
  std::string name;
  std::uint32_t size = 0;  // uncompressed
  std::uint32_t local_offset = 0;
};
// The same records with their uncompressed sizes; empty when the bytes are not such an archive.
std::vector<ListedEntry> central_directory_entries(const std::string& archive);
// The names in the order the entries' data lie in the file.
std::vector<std::string> names_in_file_order(const std::string& archive);

}  // namespace vkt::test
