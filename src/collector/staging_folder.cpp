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

// Held open for the run's life; deleted by the system when the run's process ends, however it
// ends. Others may read it but neither write nor delete it.
Result<platform::unique_hfile> hold_owner_file(const fs::path& folder) {
  platform::unique_hfile file(CreateFileW(platform::win32_path(folder / staging_owner_file).c_str(),
                                          GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file) return fail(last_os_error());
  return file;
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
  owner_.reset();  // the owner file goes with it (delete on close)
  return platform::remove_tree(path_);
}

void StagingFolder::remove_in_background() {
  if (!owner_ || removal_.valid()) return;
  try {
    // The thread owns what it removes: the folder object may move meanwhile.
    removal_ = std::async(std::launch::async, [path = path_, owner = std::move(owner_)]() mutable {
      owner.reset();  // the owner file goes with it (delete on close)
      return platform::remove_tree(path);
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
    // A living run holds its owner file without delete sharing: the deletion is refused and
    // the folder is left alone. Links are never looked into: remove_tree removes the link.
    if (!entry.is_link()) {
      const fs::path owner = entry.path / staging_owner_file;
      if (!DeleteFileW(platform::win32_path(owner).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) continue;
    }
    if (platform::remove_tree(entry.path)) removed.push_back(entry.path);
  }
  return removed;
}

}  // namespace vkt
