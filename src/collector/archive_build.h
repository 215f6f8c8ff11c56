#pragma once
// How a collection's archive is packed. The profiles' files, the bulk of it, are packed as soon
// as they are listed, on a thread of their own while the system's programs still write their
// reports; the reports, "skipped_files.txt" and "manifest.json" follow once they are made. The
// central directory lists the entries in the archive's fixed order all the same: each profile
// right after its target's service log, whatever order their bytes lie in.
#include <filesystem>
#include <memory>
#include <span>

#include "collector/archive.h"
#include "collector/byte_progress.h"
#include "collector/listed_files.h"
#include "collector/target_table.h"
#include "platform/error.h"
#include "seal/age_keys.h"
#include "zip/zip_writer.h"

namespace vkt {

class EntryMasking;

class ArchiveBuild {
 public:
  // Creates `partial`, the file the archive is written into until it is complete. With
  // `masking`, every entry's name and data are masked as they are packed.
  static Result<ArchiveBuild> start(const std::filesystem::path& partial, std::span<const seal::Recipient> seal_to,
                                    PackingOptions packing = {}, std::shared_ptr<EntryMasking> masking = {});
  ArchiveBuild(ArchiveBuild&&) noexcept;
  ArchiveBuild& operator=(ArchiveBuild&&) noexcept;
  // Unless finished: stops the profiles' packing and deletes the partial file.
  ~ArchiveBuild();

  // Starts packing every target's listed profile files on a thread of its own, each read from
  // where it lies; one that cannot be read then is left out and, at finish(), named in the
  // issues. `keep_going` is asked on that thread between pieces; its failure, like any other
  // of the packing, fails finish(). `packed`, when given, is told on that thread the fraction of
  // the profiles' bytes packed. The files are opened as the user of `user_token` (a token that
  // stays open until the build is finished), or as the program without one. Once per build.
  Result<void> pack_profiles(ProfileListing profiles, const TargetTable& targets, ByteProgress::Check keep_going,
                             HANDLE user_token = nullptr, ByteProgress::Report packed = {});

  // Packs the profiles in `input` (as pack_profiles does, when it was not called), waits for
  // the profiles while telling `input.progress` their share of every byte to pack, packs the
  // rest of `input` and puts the archive under `input.archive` (see finish_and_publish). On
  // failure nothing is left in the archive's folder, neither the archive nor its partial file.
  Result<zip::WrittenArchive> finish(ArchiveInput input);

 private:
  struct State;
  explicit ArchiveBuild(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Writes the whole archive in one go (an ArchiveBuild started, then finished): its size,
// SHA-256, number of entries and path. A profile file that cannot be read is left out and
// added to the issues; on the first other failure it is returned and nothing is left in the
// archive's folder, neither the archive nor its partial file.
Result<zip::WrittenArchive> build_archive(ArchiveInput input);
Result<zip::WrittenArchive> build_archive(ArchiveInput input, const PackingOptions& packing);

}  // namespace vkt
