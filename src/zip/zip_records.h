#pragma once
// The records of the ZIP format that the writer emits around the compressed data: the local
// header, the data descriptor, the central directory and its end record. Pure byte building:
// the writer decides when each goes out.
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
};

// An encrypted entry, Deflate, sizes in a data descriptor, the UTF-8 flag for non-ASCII names.
EntryRecord make_entry_record(std::string_view name, const EntryOptions& options, std::uint64_t local_offset);

void append_local_header(Bytes& out, const EntryRecord& entry);
void append_data_descriptor(Bytes& out, const EntryRecord& entry);
void append_central_directory(Bytes& out, std::span<const EntryRecord> entries);
// The end record of a central directory of `size` bytes that starts at `offset`.
void append_end_record(Bytes& out, size_t entry_count, std::uint64_t size, std::uint64_t offset);

}  // namespace vkt::zip
