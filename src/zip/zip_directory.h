#pragma once
// The central directory of an archive as a reader sees it (APPNOTE 4.3.12 to 4.3.16): the end
// record, searched backwards over the file's last 64 KiB + 22 bytes as other readers do, so
// bytes after it (padding, a line end) are noted, not fatal; the ZIP64 end record where its
// locator stands before it; then one record per entry, read in pieces, with the ZIP64 extra
// field's values where the classic fields say 0xFFFFFFFF. Bytes before the archive (a
// self-extracting program) shift every offset: they are found and added. Anything that does
// not fit the file is an error that says what is wrong, the usual sign of a truncated archive.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "zip/input_file.h"

namespace vkt::zip {

struct DirectoryEntry {
  std::string name;  // as stored: UTF-8 with "/" separators from our writer
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;  // with the encryption header
  std::uint64_t uncompressed = 0;
  std::uint64_t local_offset = 0;

  bool encrypted() const { return flags & 1; }
  bool has_data_descriptor() const { return flags & (1 << 3); }
  bool is_folder() const { return !name.empty() && name.back() == '/'; }
};

struct Directory {
  std::vector<DirectoryEntry> entries;  // in directory order; offsets in the file
  bool zip64 = false;                   // the ZIP64 end record was used
  bool split = false;                   // one part of a split archive: no entries read
  std::uint64_t prefix = 0;             // bytes before the archive
  std::uint64_t trailing = 0;           // bytes after the end record and its comment
  std::uint64_t start = 0;              // where the central directory starts in the file
};

Result<Directory> read_directory(InputFile& file);

}  // namespace vkt::zip
