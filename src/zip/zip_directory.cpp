#include "zip/zip_directory.h"

#include <algorithm>
#include <optional>
#include <span>

#include "zip/record_fields.h"

namespace vkt::zip {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr size_t end_size = 22, locator_size = 20, zip64_end_size = 56, central_size = 46;
constexpr size_t max_comment = 0xFFFF;
// The directory is read this much at a time: its size as claimed is never allocated at once.
constexpr size_t directory_piece = 256 * 1024;

Result<std::vector<unsigned char>> read_exactly(InputFile& file, std::uint64_t offset, std::uint64_t size,
                                                std::string_view what) {
  if (offset > file.size() || size > file.size() - offset)
    return fail("the " + std::string(what) + " lies past the end of the file: the archive is truncated");
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  VKT_TRY_ASSIGN(const size_t got, file.read_at(offset, bytes));
  if (got != bytes.size()) return fail("the archive ends inside the " + std::string(what));
  return bytes;
}

Result<bool> has_signature(InputFile& file, std::uint64_t offset, std::uint32_t signature) {
  unsigned char bytes[4];
  VKT_TRY_ASSIGN(const size_t got, file.read_at(offset, bytes));
  return got == 4 && RecordFields(bytes).u32() == signature;
}

struct EndRecord {
  std::uint64_t position = 0;  // of the record that gives the values below
  std::uint64_t trailing = 0;  // bytes after the classic record and its comment
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  bool zip64 = false;
  bool split = false;
  std::uint64_t shift = 0;  // known from the ZIP64 end record's place: bytes before the archive
};

struct EndPlace {
  std::uint64_t position = 0, trailing = 0;
};

// The end record whose comment reaches exactly to the end of the file; failing that, the last
// one that fits in the file and whose directory fits before it, with the bytes after it.
Result<EndPlace> find_end_record(InputFile& file) {
  if (file.size() < end_size) return fail("the file is too short for a ZIP archive (no end of central directory)");
  const std::uint64_t tail = std::min<std::uint64_t>(file.size(), end_size + max_comment);
  const std::uint64_t base = file.size() - tail;
  VKT_TRY_ASSIGN(const auto bytes, read_exactly(file, base, tail, "end of the archive"));
  std::optional<EndPlace> fitting;
  for (size_t at = bytes.size() - end_size + 1; at-- > 0;) {
    RecordFields f(std::span<const unsigned char>(bytes).subspan(at));
    if (f.u32() != end_signature) continue;
    f.skip(8);
    const std::uint32_t size = f.u32(), offset = f.u32();
    const size_t end = at + end_size + f.u16();
    if (end == bytes.size()) return EndPlace{base + at};
    const bool directory_fits = size == in_zip64 || offset == in_zip64 || std::uint64_t{offset} + size <= base + at;
    if (end < bytes.size() && directory_fits && !fitting) fitting = EndPlace{base + at, bytes.size() - end};
  }
  if (fitting) return *fitting;
  return fail("no end of central directory record: the archive is truncated or is not a ZIP archive");
}

Result<EndRecord> read_end_records(InputFile& file) {
  VKT_TRY_ASSIGN(const EndPlace place, find_end_record(file));
  VKT_TRY_ASSIGN(const auto end, read_exactly(file, place.position, end_size, "end of central directory record"));
  RecordFields f(end);
  f.skip(4);
  const std::uint16_t disk = f.u16(), directory_disk = f.u16(), disk_entries = f.u16(), entries = f.u16();
  EndRecord record{place.position, place.trailing, entries, f.u32(), f.u32()};
  record.split = disk != 0 || directory_disk != 0 || disk_entries != entries;
  if (place.position < locator_size) return record;
  VKT_TRY_ASSIGN(const auto locator,
                 read_exactly(file, place.position - locator_size, locator_size, "ZIP64 locator"));
  RecordFields l(locator);
  if (l.u32() != zip64_locator_signature) return record;
  l.skip(4);
  std::uint64_t zip64_position = l.u64();
  // With bytes before the archive the locator's offset is short by their number; the record
  // then stands where it always does, right before the locator.
  std::uint64_t shift = 0;
  VKT_TRY_ASSIGN(const bool at_stated, has_signature(file, zip64_position, zip64_end_signature));
  if (!at_stated && place.position >= locator_size + zip64_end_size) {
    const std::uint64_t before_locator = place.position - locator_size - zip64_end_size;
    VKT_TRY_ASSIGN(const bool there, has_signature(file, before_locator, zip64_end_signature));
    if (there && before_locator > zip64_position) {
      shift = before_locator - zip64_position;
      zip64_position = before_locator;
    }
  }
  VKT_TRY_ASSIGN(const auto zip64, read_exactly(file, zip64_position, zip64_end_size, "ZIP64 end record"));
  RecordFields z(zip64);
  if (z.u32() != zip64_end_signature) return fail("the ZIP64 locator does not lead to a ZIP64 end record");
  z.skip(8 + 2 + 2);  // record size, versions
  const std::uint32_t zip64_disk = z.u32(), zip64_directory_disk = z.u32();
  const std::uint64_t zip64_disk_entries = z.u64(), zip64_entries = z.u64();
  const std::uint64_t size = z.u64(), offset = z.u64();
  EndRecord zip64_record{zip64_position, place.trailing, zip64_entries, size, offset, true};
  zip64_record.split = zip64_disk != 0 || zip64_directory_disk != 0 || zip64_disk_entries != zip64_entries;
  zip64_record.shift = shift;
  return zip64_record;
}

// The directory's bytes, read from the file a piece at a time as its records are taken.
class DirectoryStream {
 public:
  DirectoryStream(InputFile& file, std::uint64_t offset, std::uint64_t size)
      : file_(file), next_(offset), left_(size) {}

  std::uint64_t remaining() const { return buffer_.size() - at_ + left_; }

  // The next `count` bytes, or nothing when the directory ends before them.
  Result<std::optional<std::span<const unsigned char>>> take(size_t count) {
    if (count > remaining()) return std::nullopt;
    if (buffer_.size() - at_ < count) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
      at_ = 0;
      const auto want =
          static_cast<size_t>(std::min<std::uint64_t>(left_, std::max(count - buffer_.size(), directory_piece)));
      const size_t had = buffer_.size();
      buffer_.resize(had + want);
      VKT_TRY_ASSIGN(const size_t got, file_.read_at(next_, std::span(buffer_).subspan(had)));
      if (got != want) return fail("the archive ends inside the central directory");
      next_ += want;
      left_ -= want;
    }
    const auto out = std::span<const unsigned char>(buffer_).subspan(at_, count);
    at_ += count;
    return out;
  }

 private:
  InputFile& file_;
  std::uint64_t next_, left_;
  std::vector<unsigned char> buffer_;
  size_t at_ = 0;
};

std::string record_text(std::uint64_t index, std::uint64_t count) {
  return "central directory record " + std::to_string(index + 1) + " of " + std::to_string(count);
}

}  // namespace

Result<Directory> read_directory(InputFile& file) {
  VKT_TRY_ASSIGN(const EndRecord end, read_end_records(file));
  Directory directory;
  directory.zip64 = end.zip64;
  directory.trailing = end.trailing;
  if (end.split) {
    directory.split = true;
    return directory;
  }
  // The directory ends where the record after it starts; bytes before the archive move both.
  if (end.offset > end.position || end.size > end.position - end.offset)
    return fail("the central directory does not fit before its end record: the archive is truncated or damaged");
  const std::uint64_t prefix = end.zip64 ? end.shift : end.position - end.size - end.offset;
  if (end.offset + prefix + end.size > end.position)
    return fail("the central directory does not fit before its end record: the archive is truncated or damaged");
  if (prefix > 0 && end.entries > 0) {
    VKT_TRY_ASSIGN(const bool found, has_signature(file, end.offset + prefix, central_signature));
    if (!found) return fail("the central directory is not where its end record says: the archive is damaged");
  }
  directory.prefix = prefix;
  directory.start = end.offset + prefix;
  DirectoryStream stream(file, directory.start, end.size);
  // Each record has at least its fixed part, which bounds what the count may claim; the rest
  // grows as records are really read.
  directory.entries.reserve(
      static_cast<size_t>(std::min<std::uint64_t>({end.entries, end.size / central_size, 1 << 16})));
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    VKT_TRY_ASSIGN(const auto fixed, stream.take(central_size));
    RecordFields f(fixed.value_or(std::span<const unsigned char>()));
    if (!fixed || f.u32() != central_signature) return fail(record_text(i, end.entries) + " is damaged or missing");
    DirectoryEntry entry;
    f.skip(4);  // versions
    entry.flags = f.u16();
    entry.method = f.u16();
    entry.dos_time = f.u16();
    entry.dos_date = f.u16();
    entry.crc = f.u32();
    const std::uint32_t compressed = f.u32(), uncompressed = f.u32();
    const std::uint16_t name_size = f.u16(), extra_size = f.u16(), comment_size = f.u16();
    f.skip(2 + 2 + 4);  // disk, internal and external attributes
    const std::uint32_t offset = f.u32();
    VKT_TRY_ASSIGN(const auto variable, stream.take(size_t{name_size} + extra_size + comment_size));
    if (!variable) return fail(record_text(i, end.entries) + " runs past the directory's end");
    RecordFields v(*variable);
    const auto name = v.bytes(name_size);
    entry.name.assign(name.begin(), name.end());
    entry.compressed = compressed;
    entry.uncompressed = uncompressed;
    entry.local_offset = offset;
    if (!read_zip64_extra(v.bytes(extra_size), uncompressed == in_zip64 ? &entry.uncompressed : nullptr,
                          compressed == in_zip64 ? &entry.compressed : nullptr,
                          offset == in_zip64 ? &entry.local_offset : nullptr))
      return fail("entry \"" + entry.name + "\": a size or offset says ZIP64, but its ZIP64 extra field lacks it");
    if (entry.local_offset > file.size() - prefix) entry.local_offset = file.size();  // read as missing
    else entry.local_offset += prefix;
    directory.entries.push_back(std::move(entry));
  }
  if (stream.remaining() != 0)
    return fail("the central directory holds more than its " + std::to_string(end.entries) + " records");
  return directory;
}

}  // namespace vkt::zip
