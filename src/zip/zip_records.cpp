#include "zip/zip_records.h"

namespace vkt::zip {
namespace {

constexpr std::uint16_t version_needed = 20;               // 2.0: Deflate and encryption
constexpr std::uint16_t version_made_by = (3 << 8) | 20;  // Unix, so the mode bits count
constexpr std::uint16_t flag_encrypted = 1 << 0;
constexpr std::uint16_t flag_data_descriptor = 1 << 3;
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_deflate = 8;

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

DosDateTime to_dos_time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  const int y = static_cast<int>(date.year());
  if (y < 1980 || y > 2107) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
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
  entry.external_attributes = options.unix_mode << 16;
  return entry;
}

void append_local_header(Bytes& out, const EntryRecord& entry) {
  put32(out, 0x04034b50);
  put16(out, version_needed);
  put16(out, entry.flags);
  put16(out, method_deflate);
  put16(out, entry.modified.time);
  put16(out, entry.modified.date);
  put32(out, 0);  // CRC and sizes follow in the data descriptor
  put32(out, 0);
  put32(out, 0);
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, 0);
  out.insert(out.end(), entry.name.begin(), entry.name.end());
}

void append_data_descriptor(Bytes& out, const EntryRecord& entry) {
  put32(out, 0x08074b50);
  put32(out, entry.crc);
  put32(out, static_cast<std::uint32_t>(entry.compressed));
  put32(out, static_cast<std::uint32_t>(entry.uncompressed));
}

void append_central_directory(Bytes& out, std::span<const EntryRecord> entries) {
  for (const auto& e : entries) {
    put32(out, 0x02014b50);
    put16(out, version_made_by);
    put16(out, version_needed);
    put16(out, e.flags);
    put16(out, method_deflate);
    put16(out, e.modified.time);
    put16(out, e.modified.date);
    put32(out, e.crc);
    put32(out, static_cast<std::uint32_t>(e.compressed));
    put32(out, static_cast<std::uint32_t>(e.uncompressed));
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, 0);  // extra field
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, e.external_attributes);
    put32(out, static_cast<std::uint32_t>(e.local_offset));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
}

void append_end_record(Bytes& out, size_t entry_count, std::uint64_t size, std::uint64_t offset) {
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entry_count));
  put16(out, static_cast<std::uint16_t>(entry_count));
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(offset));
  put16(out, 0);
}

}  // namespace vkt::zip
