#include "support/zip_listing.h"

#include <cstddef>
#include <cstdint>

namespace vkt::test {
namespace {

// Little-endian field of `size` bytes at `at`.
std::uint32_t le(const std::string& bytes, size_t at, size_t size) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return v;
}

}  // namespace

std::vector<std::string> central_directory_names(const std::string& archive) {
  if (archive.size() < 22 || le(archive, archive.size() - 22, 4) != 0x06054b50) return {"<no end record>"};
  const size_t end = archive.size() - 22;
  const std::uint32_t count = le(archive, end + 10, 2);
  size_t at = le(archive, end + 16, 4);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(archive, at, 4) != 0x02014b50) return {"<bad central record>"};
    const size_t name_size = le(archive, at + 28, 2);
    const size_t extra = le(archive, at + 30, 2), comment = le(archive, at + 32, 2);
    names.push_back(archive.substr(at + 46, name_size));
    at += 46 + name_size + extra + comment;
  }
  return names;
}

}  // namespace vkt::test
