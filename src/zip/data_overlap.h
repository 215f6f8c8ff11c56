#pragma once
// Whether the entries' data lie apart, as they do in any archive a writer makes. Entries whose
// data overlap each other or the central directory are the shape of a "zip bomb" (many records
// pointing at one shared stream that inflates to far more than the file), so the reader
// refuses the archive at once, as unzip does, before inflating anything.
#include <optional>
#include <string>

#include "platform/error.h"
#include "zip/input_file.h"
#include "zip/zip_directory.h"

namespace vkt::zip {

// The first overlap found, described; nothing when there is none. Errors are failed reads.
Result<std::optional<std::string>> find_overlap(InputFile& file, const Directory& directory);

}  // namespace vkt::zip
