/*
 * Parses a ZIP archive held in a string, from the back. The end records give the count and offset
 * of the central directory, and each central record then tells the walk over the local entries how
 * far the next one lies. So local[i] belongs to central[i] in a finished layout. The first
 * mismatch gives up the whole walk and returns a Layout with only its problem set.
 */
#include "archive_layout.h"

#include <utility>

namespace vkt::test {
namespace {

constexpr std::uint32_t max_32 = 0xFFFFFFFF;

// A little-endian field; 0 past the end (the signatures then do not match).
std::uint64_t le(const std::string& bytes, size_t at, size_t width) {
  // Bytes go through unsigned char so that 0x80 and above are not sign-extended, and are widened
  // before the shift, which reaches 56 for an 8-byte field. The bytes 50 4b 01 02 read as
  // 0x02014b50.
  std::uint64_t v = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
    v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}
std::uint16_t le16(const std::string& b, size_t at) { return static_cast<std::uint16_t>(le(b, at, 2)); }
std::uint32_t le32(const std::string& b, size_t at) { return static_cast<std::uint32_t>(le(b, at, 4)); }

Layout broken(std::string problem) {
  Layout layout;
  layout.problem = std::move(problem);
  return layout;
}

}  // namespace

std::optional<CentralRecord> read_central_record(const std::string& bytes, size_t at, size_t* size) {
  if (le32(bytes, at) != 0x02014b50) return std::nullopt;
  CentralRecord r;
  r.made_by = le16(bytes, at + 4);
  r.version = le16(bytes, at + 6);
  r.crc = le32(bytes, at + 16);
  // Put in the order of the ZIP64 extra field, not of the header, so that the loop below can take
  // its values one after another.
  r.fields = {le32(bytes, at + 24), le32(bytes, at + 20), le32(bytes, at + 42)};
  const size_t name = le16(bytes, at + 28), extra = le16(bytes, at + 30), comment = le16(bytes, at + 32);
  if (at + 46 + name + extra + comment > bytes.size()) return std::nullopt;
  r.name = bytes.substr(at + 46, name);
  r.extra = bytes.substr(at + 46 + name, extra);
  // The ZIP64 extra field holds, in order, each value whose field says 0xFFFFFFFF.
  size_t next = 4;
  // Accepts a single extra field with ID 1 that fills the whole area: two values give a length of
  // 16 and 20 bytes in all.
  if (!r.extra.empty() && (le16(r.extra, 0) != 1 || le16(r.extra, 2) + 4u != r.extra.size())) return std::nullopt;
  std::uint64_t* resolved[] = {&r.uncompressed, &r.compressed, &r.offset};
  for (size_t i = 0; i < 3; ++i) {
    if (r.fields[i] != max_32) {
      *resolved[i] = r.fields[i];
    } else {
      if (next + 8 > r.extra.size()) return std::nullopt;
      *resolved[i] = le(r.extra, next, 8);
      next += 8;
    }
  }
  // A value left over means that the extra field repeats one which its 32-bit field already holds.
  if (!r.extra.empty() && next != r.extra.size()) return std::nullopt;
  if (size) *size = 46 + name + extra + comment;
  return r;
}

std::optional<EndRecords> read_end_records(const std::string& bytes) {
  if (bytes.size() < 22) return std::nullopt;
  // Looks only at the last 22 bytes, so an archive with a trailing comment is not recognised.
  const size_t end = bytes.size() - 22;
  if (le32(bytes, end) != 0x06054b50) return std::nullopt;
  EndRecords e;
  e.count16 = le16(bytes, end + 10);
  e.size32 = le32(bytes, end + 12);
  e.offset32 = le32(bytes, end + 16);
  e.count = e.count16, e.size = e.size32, e.offset = e.offset32;
  if (end < 20 + 56 || le32(bytes, end - 20) != 0x07064b50) return e;
  const size_t record = end - 20 - 56;
  // The record's own size leaves out its first 12 bytes: 56 - 12 = 44.
  if (le32(bytes, record) != 0x06064b50 || le(bytes, record + 4, 8) != 44) return std::nullopt;
  e.zip64 = true;
  e.zip64_record_offset = le(bytes, end - 12, 8);
  e.count = le(bytes, record + 32, 8);
  // Entries on this disk and entries in total must agree, as in an archive of one part.
  if (le(bytes, record + 24, 8) != e.count) return std::nullopt;
  e.size = le(bytes, record + 40, 8);
  e.offset = le(bytes, record + 48, 8);
  return e;
}

Layout read_layout(const std::string& bytes) {
  Layout layout;
  const auto end = read_end_records(bytes);
  if (!end) return broken("no end records");
  layout.end = *end;
  size_t at = end->offset;
  for (std::uint64_t i = 0; i < end->count; ++i) {
    size_t size = 0;
    auto record = read_central_record(bytes, at, &size);
    if (!record) return broken("bad central record " + std::to_string(i));
    layout.central.push_back(std::move(*record));
    at += size;
  }
  // 76 is the ZIP64 end record (56) plus its locator (20).
  const size_t end_records = bytes.size() - 22 - (end->zip64 ? 76 : 0);
  if (at != end->offset + end->size || at != end_records) return broken("the central directory's size is wrong");
  if (end->zip64 && end->zip64_record_offset != end_records) return broken("the locator points elsewhere");

  at = 0;  // every entry follows the one before, the first at the start
  for (const auto& c : layout.central) {
    if (c.offset != at || le32(bytes, at) != 0x04034b50)
      return broken("no local header of " + c.name + " where it belongs");
    LocalRecord l;
    l.version = le16(bytes, at + 4);
    l.fields = {le32(bytes, at + 14), le32(bytes, at + 18), le32(bytes, at + 22)};
    const size_t name = le16(bytes, at + 26), extra = le16(bytes, at + 28);
    l.extra = bytes.substr(at + 30 + name, extra);
    // The compressed size comes from the central record, since a local header written before its
    // data cannot know it.
    at += 30 + name + extra + c.compressed;
    // A reader takes 8-byte sizes after a local ZIP64 extra field.
    const bool wide = !l.extra.empty() && le16(l.extra, 0) == 1;
    l.descriptor_size = wide ? 24 : 16;
    const size_t width = wide ? 8 : 4;
    // Signature, CRC, compressed, then uncompressed size: 4 + 4 + 2 * 4 = 16 bytes, or 4 + 4 + 2 *
    // 8 = 24.
    if (le32(bytes, at) != 0x08074b50 || le32(bytes, at + 4) != c.crc || le(bytes, at + 8, width) != c.compressed ||
        le(bytes, at + 8 + width, width) != c.uncompressed)
      return broken("the data descriptor of " + c.name + " does not match its central record");
    at += l.descriptor_size;
    layout.local.push_back(std::move(l));
  }
  if (at != end->offset) return broken("bytes between the last entry and the central directory");
  return layout;
}

}  // namespace vkt::test
