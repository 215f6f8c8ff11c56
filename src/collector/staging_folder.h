#pragma once
// The run's staging folder in the temporary folder: its scratch space for the reports that
// programs write (command outputs, event logs, service logs), owned by the run from creation to removal. It is always made new, never taken
// over; while the run lives, a file inside it is held open without delete sharing, which marks
// the folder as owned. Folders of earlier runs that nobody owns any more (the run was killed
// or its removal failed) are removed by the next run.
#include <filesystem>
#include <future>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/unique_handle.h"

namespace vkt {

class StagingFolder {
 public:
  // "VKT_logs_{timestamp}" in `temp_folder`, or "…_2", "…_3" and so on when a folder or link
  // of that name exists already. With `FolderAccess::administrators_only` nothing inherited
  // from the temporary folder lets the user's unelevated programs in.
  static Result<StagingFolder> create(const std::filesystem::path& temp_folder, long long timestamp,
                                      platform::FolderAccess access);
  StagingFolder(StagingFolder&&) noexcept = default;
  StagingFolder& operator=(StagingFolder&&) = delete;
  // Removes the folder with everything in it, unless `remove` already did.
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now, retrying for a few seconds while another program holds a file in
  // it. On failure what could be removed is gone, the folder keeps its owner file for the next
  // run's sweep, and the error names what was left. Either way it is no longer owned.
  Result<void> remove();
  // Starts the removal on a thread of its own: deleting the reports then leaves the user's wait
  // for the archive. `removed` waits for it and gives its outcome; so does the
  // destructor, which drops it. Only one collection runs at a time, so nobody takes the
  // folder meanwhile; a run killed before the end leaves it to the next run, as any other.
  void remove_in_background();
  Result<void> removed();

 private:
  StagingFolder(std::filesystem::path path, platform::unique_hfile owner)
      : path_(std::move(path)), owner_(std::move(owner)) {}
  std::filesystem::path path_;
  platform::unique_hfile owner_;  // empty once removed (or moved from)
  std::future<Result<void>> removal_;  // last: waited for first when the folder goes
};

// Removes every staging folder in `temp_folder` whose owner file exists and no living run holds;
// links of such a name are removed as links. What cannot be removed is left for a later run. Returns the folders
// removed, for the console log.
std::vector<std::filesystem::path> remove_orphaned_staging_folders(const std::filesystem::path& temp_folder);

// The name of the file that marks a staging folder as owned.
inline constexpr const wchar_t* staging_owner_file = L".vkt-run";

}  // namespace vkt
