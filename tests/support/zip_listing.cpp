/*
 * Parses the central directory of a ZIP held in a string, working from the 22 bytes at its end,
 * and hands it out as names, records or names sorted by offset. central_records does the reading
 * for the other functions, which differ in how they report its failure: central_directory_names
 * returns the message as its one element, the other two return an empty list. A field that would
 * lie past the end of the bytes makes at() throw std::out_of_range.
 */
#include "support/zip_listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>

namespace vkt::test {
namespace {

// Little-endian field of `size` bytes at `at`.
std::uint32_t le(const std::string& bytes, size_t at, size_t size) {
  std::uint32_t v = 0;
  // The step through unsigned char stops bytes from 0x80 up from sign-extending over the higher
  // ones; 50 4b 05 06 gives 0x06054b50.
  for (size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return v;
}

}  // namespace

namespace {

// The central records, or the text of what is wrong with the archive.
std::expected<std::vector<ListedEntry>, std::string> central_records(const std::string& archive) {
  // The size test comes first, so the unsigned subtraction cannot wrap.
  if (archive.size() < 22 || le(archive, archive.size() - 22, 4) != 0x06054b50)
    return std::unexpected("<no end record>");
  const size_t end = archive.size() - 22;
  const std::uint32_t count = le(archive, end + 10, 2);
  size_t at = le(archive, end + 16, 4);
  std::vector<ListedEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(archive, at, 4) != 0x02014b50) return std::unexpected("<bad central record>");
    const size_t name_size = le(archive, at + 28, 2);
    const size_t extra = le(archive, at + 30, 2), comment = le(archive, at + 32, 2);
    entries.push_back({archive.substr(at + 46, name_size), le(archive, at + 24, 4), le(archive, at + 42, 4)});
    // A 5-byte name with no extra field or comment puts the next record 51 bytes on.
    at += 46 + name_size + extra + comment;
  }
  return entries;
}

}  // namespace

std::vector<std::string> central_directory_names(const std::string& archive) {
  auto records = central_records(archive);
  if (!records) return {records.error()};
  std::vector<std::string> names;
  for (auto& entry : *records) names.push_back(std::move(entry.name));
  return names;
}

std::vector<ListedEntry> central_directory_entries(const std::string& archive) {
  return central_records(archive).value_or(std::vector<ListedEntry>{});
}

std::vector<std::string> names_in_file_order(const std::string& archive) {
  auto entries = central_directory_entries(archive);
  std::ranges::sort(entries, {}, &ListedEntry::local_offset);
  std::vector<std::string> names;
  for (auto& entry : entries) names.push_back(std::move(entry.name));
  return names;
}

}  // namespace vkt::test
