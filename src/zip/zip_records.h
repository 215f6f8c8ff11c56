#pragma once
// The records of the ZIP format that the writer emits around the compressed data: the local
// header, the data descriptor, the central directory and its end records. Pure byte building:
// the writer decides when each goes out.
//
// ZIP64 (APPNOTE 4.3.9, 4.4, 4.5.3) only where the classic fields cannot hold a value: an
// entry started with ZIP64 sizes (its size hint) has 0xFFFFFFFF for its sizes in both headers,
// a ZIP64 extra field that holds them (zeros in the local header, which comes before the data)
// and an 8-byte data descriptor; a local header at or past 4 GiB has its offset in the central
// record's ZIP64 extra field; more than 65,535 entries, or a central directory at or past
// 4 GiB or as large, add the ZIP64 end record and its locator. Every such entry needs version
// 4.5; every other byte stays in the classic form.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip/entry_options.h"

namespace vkt::zip {

using Bytes = std::vector<unsigned char>;

// What the central directory says about one entry; its sizes and CRC grow as its data is
// written, so an archive closed early still lists what it holds.
struct EntryRecord {
  std::string name;
  std::uint16_t flags = 0;
  DosDateTime modified;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;  // with the encryption header
  std::uint64_t uncompressed = 0;
  std::uint64_t local_offset = 0;
  std::uint32_t external_attributes = 0;
  bool zip64_sizes = false;  // chosen at the start: sizes may reach 4 GiB
  std::uint32_t directory_rank = 0;
};

// Whether an entry with these options gets ZIP64 sizes.
inline bool zip64_sizes_for(const EntryOptions& options) { return options.size_hint >= zip64_size_hint; }

// An encrypted entry, Deflate, sizes in a data descriptor, the UTF-8 flag for non-ASCII names,
// ZIP64 sizes from the size hint on.
EntryRecord make_entry_record(std::string_view name, const EntryOptions& options, std::uint64_t local_offset);
// Whether the entry's sizes fit its record: always with ZIP64 sizes, else below 4 GiB.
bool sizes_fit(const EntryRecord& entry);

void append_local_header(Bytes& out, const EntryRecord& entry);
void append_data_descriptor(Bytes& out, const EntryRecord& entry);
void append_central_directory(Bytes& out, std::span<const EntryRecord> entries);
// The end records of a central directory of `size` bytes that starts at `offset` and lists
// `entry_count` entries: the ZIP64 end record and its locator when a value needs them, then
// the classic end record.
void append_end_records(Bytes& out, std::uint64_t entry_count, std::uint64_t size, std::uint64_t offset);

}  // namespace vkt::zip
