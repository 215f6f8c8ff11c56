#pragma once
// One entry of a collection's archive, read back with the build's password by the program's own
// reader.
#include <filesystem>
#include <string>
#include <string_view>

namespace vkt::test {

// The entry's text; "<…>" naming the fault when the entry is missing or does not read back
// whole with its CRC and size.
std::string archive_entry_text(const std::filesystem::path& archive, std::string_view name);

}  // namespace vkt::test
