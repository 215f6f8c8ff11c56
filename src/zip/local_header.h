#pragma once
// An entry's local header, read where the central directory says it stands, and compared with
// the directory's record: other readers trust the local header, so one that disagrees in its
// name, method, flags, CRC or sizes (the last three only where no data descriptor follows the
// data) makes them read something else than this reader checked.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/error.h"
#include "zip/input_file.h"
#include "zip/zip_directory.h"

namespace vkt::zip {

struct LocalHeader {
  std::uint64_t data_offset = 0;  // where the entry's data starts, after the header
  std::string problem;            // not empty: the header is missing, damaged or disagrees
};

// Errors are failed reads of the file only.
Result<LocalHeader> read_local_header(InputFile& file, const DirectoryEntry& entry);

}  // namespace vkt::zip
