#include "collector/staging_folder.h"

#include <string>
#include <system_error>

#include "platform/utf.h"
#include "platform/win32_path.h"

namespace vkt {
namespace fs = std::filesystem;

namespace {

constexpr std::wstring_view staging_prefix = L"VKT_logs_";
// Far more than runs in one second could ever need; a bound so that a full folder ends the
// search.
constexpr int max_tries = 1000;

// Held open for the run's life, without delete sharing: while the run lives nobody can delete
// it, and once the run has ended, however it ended, it can be deleted. It stays after the run:
// a folder without it was not made by a run of this program.
Result<platform::unique_hfile> hold_owner_file(const fs::path& folder) {
  platform::unique_hfile file(CreateFileW(platform::win32_path(folder / staging_owner_file).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return fail(last_os_error());
  return file;
}

// A staging folder is removed only with its owner file, which goes last: a removal that fails
// leaves the folder marked for the next run's sweep.
Result<void> remove_staging_folder(const fs::path& folder) {
  return platform::remove_tree(folder, {.marker = staging_owner_file});
}

}  // namespace

Result<StagingFolder> StagingFolder::create(const fs::path& temp_folder, long long timestamp,
                                            platform::FolderAccess access) {
  const std::wstring base = std::wstring(staging_prefix) + std::to_wstring(timestamp);
  for (int attempt = 1; attempt <= max_tries; ++attempt) {
    const fs::path folder = temp_folder / (attempt == 1 ? base : base + L"_" + std::to_wstring(attempt));
    auto created = platform::create_new_directory(folder, access);
    if (!created && created.error().os_code == ERROR_ALREADY_EXISTS) continue;
    VKT_TRY(created, "cannot create the staging folder " + platform::path_text(folder) + ": ");
    auto owner = hold_owner_file(folder);
    if (!owner) {
      (void)platform::remove_tree(folder);
      return fail(with_context("cannot create the staging folder " + platform::path_text(folder) + ": ",
                               std::move(owner).error()));
    }
    return StagingFolder(folder, std::move(*owner));
  }
  return fail("cannot create the staging folder: " + platform::path_text(temp_folder / base) +
              " and the next names are all taken");
}

StagingFolder::~StagingFolder() {
  if (owner_) (void)remove();
}

Result<void> StagingFolder::remove() {
  owner_.reset();  // no longer held: the removal can delete it
  return remove_staging_folder(path_);
}

void StagingFolder::remove_in_background() {
  if (!owner_ || removal_.valid()) return;
  try {
    // The thread owns what it removes: the folder object may move meanwhile.
    removal_ = std::async(std::launch::async, [path = path_, owner = std::move(owner_)]() mutable {
      owner.reset();
      return remove_staging_folder(path);
    });
  } catch (const std::system_error&) {
    std::promise<Result<void>> now;  // no thread to be had: removed here
    now.set_value(remove());
    removal_ = now.get_future();
  }
}

Result<void> StagingFolder::removed() {
  if (!removal_.valid()) return {};
  return removal_.get();
}

std::vector<fs::path> remove_orphaned_staging_folders(const fs::path& temp_folder) {
  std::vector<fs::path> removed;
  auto entries = platform::list_directory(temp_folder);
  if (!entries) return removed;
  for (const auto& entry : *entries) {
    if (!entry.name.starts_with(staging_prefix) || !entry.is_directory()) continue;
    // Only with an owner file that can be deleted: a living run holds its own, and a folder
    // without one is not a run's. A link of the name needs none: it is removed as a link.
    if (remove_staging_folder(entry.path)) removed.push_back(entry.path);
  }
  return removed;
}

}  // namespace vkt
