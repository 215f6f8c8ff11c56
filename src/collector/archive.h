#pragma once
// The archive of a collection: its name, what it is packed from, and how the finished file is put
// in place (the packing itself: archive_build.h).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collector/byte_progress.h"
#include "collector/installed_software.h"
#include "collector/listed_files.h"
#include "collector/target_table.h"
#include "platform/error.h"
#include "platform/file_rename.h"
#include "platform/shared_input_file.h"
#include "seal/age_keys.h"
#include "zip/archive_file.h"
#include "zip/zip_writer.h"

namespace vkt {

class EntryMasking;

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
  // The run's issues, written into "skipped_files.txt"; a profile file that cannot be read
  // while it is packed is added here first.
  std::vector<std::string>& issues;
  // Told the fraction of the bytes packed while the files are packed (at most about 50 times);
  // a failure it returns stops the archive.
  ByteProgress::Report progress = {};
  // Asked before every piece read whether packing may go on; a failure stops the archive.
  ByteProgress::Check keep_going = {};
  // The text of "manifest.json", the last entry, from every entry before it; no such entry
  // when empty.
  std::function<std::string(std::span<const zip::WrittenEntry>)> manifest = {};
  // The profile folders as the collector listed them: their files are read from where they lie.
  ProfileListing profiles = {};
  // Sealed for these keys as it is written (its name then ends in ".zip.age"); none: not sealed.
  // For build_archive: an ArchiveBuild is sealed from its start.
  std::vector<seal::Recipient> seal_to = {};
  // Masks every entry's name and data as they are packed (entry_masking.h); none: packed as they
  // are. For build_archive: an ArchiveBuild masks from its start.
  std::shared_ptr<EntryMasking> masking = {};
};

// How the archive is packed and put in place; its content does not depend on it.
struct PackingOptions {
  unsigned threads = 0;  // compressing threads: 0 means one per processor, 1 only the caller's
  // The rename of the complete archive through its open handle; empty for ArchiveFile::rename.
  // Tests stand in for what Wine does not show: a file system that refuses it, an earlier
  // archive of the same name that another program holds open.
  std::function<Result<void>(zip::ArchiveFile& file, const std::filesystem::path& to, bool replace)> rename_open = {};
  // Tests only: called when the handle could not be used, between the archive's close and its
  // rename by path, the moment a scanner on the desktop opens it.
  std::function<void(const std::filesystem::path& closed)> after_close = {};
  // Tests only: how the rename by path waits for a program that holds the archive; the real
  // sleep when empty.
  platform::Sleep sleep = {};
};

// How long the rename by path waits in all for programs that hold the archive.
inline constexpr std::chrono::seconds publication_wait_limit{60};

// The archive is written under this name in the same folder and renamed to its own only once
// it is complete: a package under a "VKT_…zip" name is always whole. No package scan takes
// this name for a package.
std::filesystem::path partial_archive_path(const std::filesystem::path& archive);
// "VKT_…zip.partial" or "VKT_…zip.age.partial": what a run that was killed while packing
// leaves behind.
bool is_partial_archive_name(std::string_view name);
// Deletes the partial archives in the folder (only files; a link is deleted as a link). Only
// one collection runs at a time, so none of them is being written. Returns what was deleted.
std::vector<std::filesystem::path> remove_partial_archives(const std::filesystem::path& folder);

// The archive's name with "_N" before its ".zip" (or ".zip.age"): where a new archive goes when
// an earlier one of its name is held open by another program.
std::filesystem::path numbered_archive_path(const std::filesystem::path& archive, int number);

// Finishes the archive written into `partial` and puts it under `target`, replacing an earlier
// file of that name; its size, SHA-256, number of entries and path. That path is `target`, unless
// an earlier file of that name exists and cannot be replaced (another program holds it open):
// the new archive is then kept as "…_2.zip" (or the next free number). The complete archive is
// renamed through its own handle before it is closed; where the file system refuses that, by
// path, tried again while another program holds it, for `publication_wait_limit` in all. On
// failure the partial file is left for the caller to delete, when it was not written
// `until_renamed`.
Result<zip::WrittenArchive> finish_and_publish(zip::ZipWriter& archive, const std::filesystem::path& partial,
                                               const std::filesystem::path& target, const PackingOptions& packing);

// Starts the entry, then copies the source file into it, counting the bytes read in `progress`.
Result<void> add_file_to_archive(zip::ZipWriter& archive, const std::filesystem::path& source,
                                 std::string_view entry_name, const zip::EntryOptions& options,
                                 ByteProgress* progress = nullptr);

}  // namespace vkt
