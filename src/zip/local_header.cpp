/*
 * Reads a local header in two steps, because its fixed 30 bytes hold the lengths of the name and
 * extra field that follow. The comparisons with the directory then run from the name to the sizes,
 * and the first difference becomes the problem text. Failed reads travel as errors instead, so a
 * caller has to look at both.
 */
#include "zip/local_header.h"

#include <array>
#include <cstdio>
#include <vector>

#include "zip/record_fields.h"

namespace vkt::zip {
namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr size_t local_size = 30;

std::string hex32(std::uint64_t value) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%08llx", static_cast<unsigned long long>(value));
  return text.data();
}

std::string differs(std::string_view field, const std::string& local, const std::string& central) {
  return "its local header gives " + std::string(field) + " " + local + ", the directory " + central;
}

}  // namespace

Result<LocalHeader> read_local_header(InputFile& file, const DirectoryEntry& entry) {
  LocalHeader header;
  std::array<unsigned char, local_size> fixed;
  VKT_TRY_ASSIGN(const size_t got, file.read_at(entry.local_offset, fixed));
  RecordFields f(fixed);
  // The length is tested first: a short read leaves the rest of the array unset, and RecordFields
  // does no bounds checks.
  if (got != fixed.size() || f.u32() != local_signature) {
    header.problem = "its local header is missing or damaged";
    return header;
  }
  f.skip(2);  // version needed
  const std::uint16_t flags = f.u16(), method = f.u16();
  f.skip(4);  // time and date
  const std::uint32_t crc = f.u32();
  // Kept in 64 bits so that the ZIP64 values can replace them below.
  std::uint64_t compressed = f.u32(), uncompressed = f.u32();
  const std::uint16_t name_size = f.u16(), extra_size = f.u16();
  std::vector<unsigned char> variable(size_t{name_size} + extra_size);
  VKT_TRY_ASSIGN(const size_t variable_got, file.read_at(entry.local_offset + local_size, variable));
  if (variable_got != variable.size()) {
    header.problem = "its local header is cut short: the archive is truncated";
    return header;
  }
  // A header at 1000 with an 8-byte name and 20 bytes of extra field puts the data at 1000 + 30 +
  // 28 = 1058.
  header.data_offset = entry.local_offset + local_size + variable.size();
  RecordFields v(variable);
  const auto name = v.bytes(name_size);
  if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != entry.name) {
    header.problem = "its local header names another entry";
    return header;
  }
  // Flags print as four digits: 0x0808 formats as 00000808, and substr(4) leaves 0808.
  if (method != entry.method)
    header.problem = differs("method", std::to_string(method), std::to_string(entry.method));
  else if (flags != entry.flags)
    header.problem = differs("flags", "0x" + hex32(flags).substr(4), "0x" + hex32(entry.flags).substr(4));
  // Bit 3 says that a data descriptor follows the data, so the CRC and sizes here need not be the
  // real ones and are not compared.
  if (!header.problem.empty() || (flags & (1 << 3))) return header;
  // ZIP64 sizes come in the extra field, both of them when either says so.
  const bool zip64 = compressed == in_zip64 || uncompressed == in_zip64;
  // The name has been taken from v, so the extra field comes next; no offset is asked for.
  if (zip64 && !read_zip64_extra(v.bytes(extra_size), &uncompressed, &compressed, nullptr)) {
    header.problem = "its local header says ZIP64 but has no ZIP64 sizes";
    return header;
  }
  if (crc != entry.crc)
    header.problem = differs("CRC-32", hex32(crc), hex32(entry.crc));
  else if (compressed != entry.compressed)
    header.problem = differs("compressed size", std::to_string(compressed), std::to_string(entry.compressed));
  else if (uncompressed != entry.uncompressed)
    header.problem = differs("size", std::to_string(uncompressed), std::to_string(entry.uncompressed));
  return header;
}

}  // namespace vkt::zip
