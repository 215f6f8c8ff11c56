#include "zip/zip_directory.h"

#include <algorithm>
#include <span>

namespace vkt::zip {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr size_t end_size = 22, locator_size = 20, zip64_end_size = 56, central_size = 46;
constexpr size_t max_comment = 0xFFFF;
constexpr std::uint32_t in_zip64 = 0xFFFFFFFF;

// Little-endian fields of a byte span, read in order; reading past its end is an error.
class Fields {
 public:
  explicit Fields(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool has(size_t count) const { return bytes_.size() - at_ >= count; }
  std::uint64_t take(size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += width;
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::span<const unsigned char> bytes(size_t count) {
    auto out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }
  size_t position() const { return at_; }

 private:
  std::span<const unsigned char> bytes_;
  size_t at_ = 0;
};

Result<std::vector<unsigned char>> read_exactly(InputFile& file, std::uint64_t offset, std::uint64_t size,
                                                std::string_view what) {
  if (offset > file.size() || size > file.size() - offset)
    return fail("the " + std::string(what) + " lies past the end of the file: the archive is truncated");
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  VKT_TRY_ASSIGN(const size_t got, file.read_at(offset, bytes));
  if (got != bytes.size()) return fail("the archive ends inside the " + std::string(what));
  return bytes;
}

struct EndRecord {
  std::uint64_t position = 0;  // of the record that gives the values below
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool zip64 = false;
};

// The last end record whose comment reaches exactly to the end of the file.
Result<std::uint64_t> find_end_record(InputFile& file) {
  if (file.size() < end_size) return fail("the file is too short for a ZIP archive (no end of central directory)");
  const std::uint64_t tail = std::min<std::uint64_t>(file.size(), end_size + max_comment);
  VKT_TRY_ASSIGN(const auto bytes, read_exactly(file, file.size() - tail, tail, "end of the archive"));
  for (size_t at = bytes.size() - end_size + 1; at-- > 0;) {
    Fields f(std::span<const unsigned char>(bytes).subspan(at));
    if (f.u32() != end_signature) continue;
    f.take(16);
    if (at + end_size + f.u16() == bytes.size()) return file.size() - tail + at;
  }
  return fail("no end of central directory record: the archive is truncated or is not a ZIP archive");
}

Result<EndRecord> read_end_records(InputFile& file) {
  VKT_TRY_ASSIGN(const std::uint64_t position, find_end_record(file));
  VKT_TRY_ASSIGN(const auto end, read_exactly(file, position, end_size, "end of central directory record"));
  Fields f(end);
  f.take(4 + 2 + 2 + 2);
  EndRecord record{position, f.u16(), f.u32(), f.u32(), false};
  if (position < locator_size) return record;
  VKT_TRY_ASSIGN(const auto locator, read_exactly(file, position - locator_size, locator_size, "ZIP64 locator"));
  Fields l(locator);
  if (l.u32() != zip64_locator_signature) return record;
  l.take(4);
  const std::uint64_t zip64_position = l.u64();
  VKT_TRY_ASSIGN(const auto zip64, read_exactly(file, zip64_position, zip64_end_size, "ZIP64 end record"));
  Fields z(zip64);
  if (z.u32() != zip64_end_signature) return fail("the ZIP64 locator does not lead to a ZIP64 end record");
  z.take(8 + 2 + 2 + 4 + 4 + 8);  // record size, versions, disks, entries on this disk
  const std::uint64_t entries = z.u64();
  const std::uint64_t size = z.u64(), offset = z.u64();
  return EndRecord{zip64_position, entries, size, offset, true};
}

// The ZIP64 extra field's values for the classic fields that said 0xFFFFFFFF, in their order.
Result<void> apply_zip64_extra(DirectoryEntry& entry, std::span<const unsigned char> extra, bool uncompressed64,
                               bool compressed64, bool offset64) {
  Fields f(extra);
  while (f.has(4)) {
    const std::uint16_t id = f.u16(), size = f.u16();
    if (!f.has(size)) break;
    Fields field(f.bytes(size));
    if (id != 0x0001) continue;
    const auto take = [&](bool wanted, std::uint64_t& into) {
      if (!wanted) return true;
      if (!field.has(8)) return false;
      into = field.u64();
      return true;
    };
    if (take(uncompressed64, entry.uncompressed) && take(compressed64, entry.compressed) &&
        take(offset64, entry.local_offset))
      return {};
    return fail("entry \"" + entry.name + "\": its ZIP64 extra field is too short");
  }
  if (uncompressed64 || compressed64 || offset64)
    return fail("entry \"" + entry.name + "\": a size or offset says ZIP64, but there is no ZIP64 extra field");
  return {};
}

}  // namespace

Result<Directory> read_directory(InputFile& file) {
  VKT_TRY_ASSIGN(const EndRecord end, read_end_records(file));
  if (end.offset > end.position || end.size > end.position - end.offset)
    return fail("the central directory does not fit before its end record: the archive is truncated or damaged");
  VKT_TRY_ASSIGN(const auto bytes, read_exactly(file, end.offset, end.size, "central directory"));
  Directory directory;
  directory.zip64 = end.zip64;
  // Each record has at least its fixed part, which bounds what the count may claim.
  directory.entries.reserve(static_cast<size_t>(std::min<std::uint64_t>(end.entries, bytes.size() / central_size)));
  Fields f(bytes);
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    if (!f.has(central_size) || f.u32() != central_signature)
      return fail("central directory record " + std::to_string(i + 1) + " of " + std::to_string(end.entries) +
                  " is damaged or missing");
    DirectoryEntry entry;
    f.take(4);  // versions
    entry.flags = f.u16();
    entry.method = f.u16();
    entry.dos_time = f.u16();
    entry.dos_date = f.u16();
    entry.crc = f.u32();
    const std::uint32_t compressed = f.u32(), uncompressed = f.u32();
    const std::uint16_t name_size = f.u16(), extra_size = f.u16(), comment_size = f.u16();
    f.take(2 + 2 + 4);  // disk, internal and external attributes
    const std::uint32_t offset = f.u32();
    if (!f.has(size_t{name_size} + extra_size + comment_size))
      return fail("central directory record " + std::to_string(i + 1) + " runs past the directory's end");
    const auto name = f.bytes(name_size);
    entry.name.assign(name.begin(), name.end());
    entry.compressed = compressed;
    entry.uncompressed = uncompressed;
    entry.local_offset = offset;
    VKT_TRY(apply_zip64_extra(entry, f.bytes(extra_size), uncompressed == in_zip64, compressed == in_zip64,
                              offset == in_zip64));
    f.take(comment_size);
    directory.entries.push_back(std::move(entry));
  }
  if (f.position() != bytes.size())
    return fail("the central directory holds more than its " + std::to_string(end.entries) + " records");
  return directory;
}

}  // namespace vkt::zip
