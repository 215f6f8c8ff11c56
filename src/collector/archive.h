#pragma once
// The archive of a collection: its name, and its entries in their fixed order.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "collector/byte_progress.h"
#include "collector/installed_software.h"
#include "collector/target_table.h"
#include "platform/error.h"
#include "zip/zip_writer.h"

namespace vkt {

// "VKT_{key}_{version}_{T}.zip" for one installed target, otherwise
// "VKT_{versions joined by _}_{T}_{count}_mul.zip". Version texts from the registry are made
// safe for a file name: path separators and characters Windows forbids become "_", so the
// archive always lands directly in the save location.
std::string base_archive_name(const std::vector<InstalledSoftware>& installed, long long timestamp);
// Every ".zip" becomes "_ins.zip" or "_uins.zip".
std::string with_device_suffix(std::string_view base_name, bool device_found);

struct ArchiveInput {
  std::filesystem::path archive;
  std::filesystem::path staging;
  const std::vector<InstalledSoftware>& installed;
  const TargetTable& targets;
  const std::vector<std::string>& issues;
  // Told the fraction of the bytes packed while the files are packed (at most about 50 times);
  // a failure it returns stops the archive.
  ByteProgress::Report progress = {};
};

// How the archive is packed; its content does not depend on it.
struct PackingOptions {
  unsigned threads = 0;  // compressing threads: 0 means one per processor, 1 only the caller's
};

// Writes the whole archive; the first failure is returned (the archive file then holds the
// entries started so far, with a central directory).
Result<void> build_archive(const ArchiveInput& input);
Result<void> build_archive(const ArchiveInput& input, const PackingOptions& packing);

// Starts the entry, then copies the source file into it, counting the bytes read in `progress`.
Result<void> add_file_to_archive(zip::ZipWriter& archive, const std::filesystem::path& source,
                                 std::string_view entry_name, const zip::EntryOptions& options,
                                 ByteProgress* progress = nullptr);

}  // namespace vkt
