/*
 * A background thread searches the folders over and over, opens each wanted file it has not met
 * before, and closes the handle when its time is up. files_ is shared with held() and guarded by
 * lock_.
 */
#include "support/file_holder.h"

#include <algorithm>

#include "platform/win32_path.h"

namespace vkt::test {

FileHolder::FileHolder(std::vector<std::filesystem::path> folders, Wanted wanted, std::chrono::milliseconds hold)
    : folders_(std::move(folders)), wanted_(std::move(wanted)), hold_(hold), thread_([this] { run(); }) {}

FileHolder::~FileHolder() {
  // The thread must end before the members go, as it uses them; handles still open then close with
  // files_.
  stopping_ = true;
  thread_.join();
}

std::vector<std::filesystem::path> FileHolder::held() const {
  std::lock_guard guard(lock_);
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files_) paths.push_back(file.path);
  return paths;
}

void FileHolder::run() {
  while (!stopping_) {
    for (const auto& folder : folders_) look_in(folder);
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard guard(lock_);
      // Only the handle goes. The entry stays, so held() still lists the path and a new file of
      // that name is not held again.
      for (auto& file : files_)
        if (now >= file.until) file.handle.reset();
    }
    Sleep(2);
  }
}

void FileHolder::look_in(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = platform::win32_path(folder) + L"\\*";
  const platform::unique_hfind find(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  // A folder that does not exist yet is simply tried again in the next round.
  if (!find) return;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const auto path = folder / name;
    // Links are not followed, so a search cannot leave its folders or run in circles.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      look_in(path);
      continue;
    }
    // Called on the holder's thread without lock_, and again each round for files already held.
    if (!wanted_(path)) continue;
    {
      std::lock_guard guard(lock_);
      // The lock may be dropped after this check because only this thread adds entries.
      if (std::ranges::any_of(files_, [&](const Held& file) { return file.path == path; })) continue;
    }
    platform::unique_hfile handle(CreateFileW(platform::win32_path(path).c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) continue;  // its writer shares nothing yet: tried again
    std::lock_guard guard(lock_);
    files_.push_back({path, std::move(handle), std::chrono::steady_clock::now() + hold_});
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace vkt::test
