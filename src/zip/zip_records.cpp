/*
 * Turns entry records into ZIP header bytes, appended to a buffer the caller owns and writes out.
 * One EntryRecord serves an entry throughout: its flags, offset and ZIP64 choice are set before
 * any data, the writer updates CRC and sizes as blocks go out, and all three per-entry records are
 * built from it. The choice in `zip64_sizes` must not change once the local header is out, since
 * the descriptor and the central record take their layout from it too. The end records need the
 * finished directory's size and offset, so they come last.
 */
#include "zip/zip_records.h"

#include <limits>

namespace vkt::zip {
namespace {

constexpr std::uint16_t version_classic = 20;  // 2.0: Deflate and encryption
constexpr std::uint16_t version_zip64 = 45;    // 4.5: ZIP64
constexpr std::uint16_t made_by_unix = 3 << 8;  // so the mode bits count
constexpr std::uint16_t flag_encrypted = 1 << 0;
constexpr std::uint16_t flag_data_descriptor = 1 << 3;
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t zip64_extra_id = 0x0001;
// At or past these a field holds its "see ZIP64" value instead.
constexpr std::uint64_t max_32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max_16 = std::numeric_limits<std::uint16_t>::max();

// Low byte first, whatever the host's byte order; the wider versions build on this one, so
// 0x04034b50 goes out as 50 4b 03 04.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(Bytes& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
// A 32-bit field: the value, or 0xFFFFFFFF when it is in the ZIP64 extra field.
void put32_or_zip64(Bytes& out, std::uint64_t v, bool in_zip64) {
  put32(out, in_zip64 ? static_cast<std::uint32_t>(max_32) : static_cast<std::uint32_t>(v));
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// An offset of exactly 0xFFFFFFFF counts as too large, because that value in the classic field
// means "see ZIP64".
bool offset_in_zip64(const EntryRecord& e) { return e.local_offset >= max_32; }

std::uint16_t version_needed(const EntryRecord& e) {
  return e.zip64_sizes || offset_in_zip64(e) ? version_zip64 : version_classic;
}

void put_name(Bytes& out, const EntryRecord& e) { out.insert(out.end(), e.name.begin(), e.name.end()); }

}  // namespace

DosDateTime to_dos_time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so a time before 1970 still gets the right day and a
  // time of day that is not negative.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  const int y = static_cast<int>(date.year());
  // The year has 7 bits counted from 1980, so 2107 (1980 + 127) is the last that fits.
  if (y < 1980 || y > 2107) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
  // Seconds are stored halved in 5 bits: 13:45:31 becomes 13 << 11 | 45 << 5 | 15 and reads back
  // as 13:45:30.
  return {static_cast<std::uint16_t>((time.hours().count() << 11) | (time.minutes().count() << 5) |
                                     (time.seconds().count() / 2)),
          static_cast<std::uint16_t>(((y - 1980) << 9) | (static_cast<unsigned>(date.month()) << 5) |
                                     static_cast<unsigned>(date.day()))};
}

EntryRecord make_entry_record(std::string_view name, const EntryOptions& options, std::uint64_t local_offset) {
  EntryRecord entry;
  entry.name = name;
  entry.flags = flag_encrypted | flag_data_descriptor | (is_ascii(name) ? 0 : flag_utf8_name);
  entry.modified = options.modified;
  entry.local_offset = local_offset;
  // The mode goes in the upper 16 bits: octal 644 (0x1A4) gives 0x01A40000.
  entry.external_attributes = options.unix_mode << 16;
  entry.zip64_sizes = zip64_sizes_for(options);
  entry.directory_rank = options.directory_rank;
  return entry;
}

bool sizes_fit(const EntryRecord& entry) {
  return entry.zip64_sizes || (entry.compressed < max_32 && entry.uncompressed < max_32);
}

void append_local_header(Bytes& out, const EntryRecord& entry) {
  put32(out, 0x04034b50);
  put16(out, version_needed(entry));
  put16(out, entry.flags);
  put16(out, method_deflate);
  put16(out, entry.modified.time);
  put16(out, entry.modified.date);
  // CRC and sizes follow in the data descriptor.
  put32(out, 0);
  put32_or_zip64(out, 0, entry.zip64_sizes);
  put32_or_zip64(out, 0, entry.zip64_sizes);
  // The length has 16 bits while the name is written whole, so the name must not exceed 65,535
  // bytes; ZipWriter::start_entry refuses longer ones.
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, entry.zip64_sizes ? 4 + 16 : 0);
  put_name(out, entry);
  if (!entry.zip64_sizes) return;
  // Both sizes, zero: what tells a reader that the data descriptor's sizes have 8 bytes.
  put16(out, zip64_extra_id);
  put16(out, 16);
  put64(out, 0);
  put64(out, 0);
}

void append_data_descriptor(Bytes& out, const EntryRecord& entry) {
  put32(out, 0x08074b50);
  put32(out, entry.crc);
  if (entry.zip64_sizes) {
    // Compressed size first here, the reverse of the ZIP64 extra field's order.
    put64(out, entry.compressed);
    put64(out, entry.uncompressed);
  } else {
    put32(out, static_cast<std::uint32_t>(entry.compressed));
    put32(out, static_cast<std::uint32_t>(entry.uncompressed));
  }
}

void append_central_directory(Bytes& out, std::span<const EntryRecord> entries) {
  for (const auto& e : entries) {
    const bool offset64 = offset_in_zip64(e);
    // Counts the values only: 0, 8, 16 or 24 bytes. The extra field's length in the header adds 4
    // for its id and size, so 24 becomes 28.
    const std::uint16_t extra = (e.zip64_sizes ? 16 : 0) + (offset64 ? 8 : 0);
    put32(out, 0x02014b50);
    put16(out, made_by_unix | version_needed(e));
    put16(out, version_needed(e));
    put16(out, e.flags);
    put16(out, method_deflate);
    put16(out, e.modified.time);
    put16(out, e.modified.date);
    put32(out, e.crc);
    put32_or_zip64(out, e.compressed, e.zip64_sizes);
    put32_or_zip64(out, e.uncompressed, e.zip64_sizes);
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, extra ? 4 + extra : 0);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, e.external_attributes);
    put32_or_zip64(out, e.local_offset, offset64);
    put_name(out, e);
    if (!extra) continue;
    // The fields in their fixed order, each only when its classic field says 0xFFFFFFFF.
    put16(out, zip64_extra_id);
    put16(out, extra);
    if (e.zip64_sizes) {
      put64(out, e.uncompressed);
      put64(out, e.compressed);
    }
    if (offset64) put64(out, e.local_offset);
  }
}

void append_end_records(Bytes& out, std::uint64_t entry_count, std::uint64_t size, std::uint64_t offset) {
  // The count is compared with > and not >=: exactly 65,535 entries stay classic, which
  // read_end_records accepts since it looks for the locator and not at the count.
  const bool count64 = entry_count > max_16, size64 = size >= max_32, offset64 = offset >= max_32;
  if (count64 || size64 || offset64) {
    // Holds only if these bytes directly follow the directory in the file.
    const std::uint64_t record_offset = offset + size;
    put32(out, 0x06064b50);
    put64(out, 44);  // the record's size after this field
    put16(out, made_by_unix | version_zip64);
    put16(out, version_zip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // the central directory's disk
    put64(out, entry_count);
    put64(out, entry_count);
    put64(out, size);
    put64(out, offset);
    put32(out, 0x07064b50);
    put32(out, 0);  // the ZIP64 end record's disk
    put64(out, record_offset);
    put32(out, 1);  // disks
  }
  // Capped, since a plain cast would wrap: 70,000 entries would read as 4,464.
  const auto count16 = static_cast<std::uint16_t>(count64 ? max_16 : entry_count);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count16);
  put16(out, count16);
  put32_or_zip64(out, size, size64);
  put32_or_zip64(out, offset, offset64);
  put16(out, 0);
}

}  // namespace vkt::zip
