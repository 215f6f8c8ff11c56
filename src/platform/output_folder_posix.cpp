/*
 * Writes files and folders below one root with POSIX calls that take names relative to an open
 * folder descriptor, so renaming a parent path later does not send the writes elsewhere. Opening
 * the root gives the first descriptor, a subfolder is opened from its parent's, and files are
 * created and renamed against the folder that holds them. Both classes own one descriptor, which a
 * move hands on, leaving -1 for none.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/output_folder.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;

Error errno_error(int code) { return Error{std::generic_category().message(code), static_cast<unsigned long>(code)}; }

// What stands under `name` when it is no folder or file to be used: a link, or a file.
Error not_a_folder(int folder, const fs::path& name, int code) {
  // An open with O_DIRECTORY can fail with the same code for a link and for a plain file, so the
  // entry itself is looked at to tell them apart. If it is a folder or has gone, the caller's code
  // is reported.
  struct stat status{};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return Error{"is a link: nothing is written through it"};
    if (!S_ISDIR(status.st_mode)) return Error{"is a file where a folder should be"};
  }
  return errno_error(code);
}

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<void> NewFile::write(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(errno));
    }
    // A write may take fewer bytes than asked: of 100 with 60 taken, the loop goes on with the
    // last 40.
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

Result<void> NewFile::close() {
  // Cleared before the call, so that even after a failed close the destructor does not close a
  // number that may by then belong to another file.
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) return fail(errno_error(errno));
  return {};
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

OutputFolder::~OutputFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<OutputFolder> OutputFolder::open(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return fail(Error{"cannot be made as a folder: " + error.message()});
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error{"cannot be opened as a folder: " + std::generic_category().message(errno)});
  return OutputFolder(path, fd);
}

Result<OutputFolder> OutputFolder::folder(const fs::path& name, bool& made) const {
  const int self = static_cast<int>(handle_);
  // An existing entry of whatever kind gets past this step; the openat below, which refuses links
  // and files, decides whether it can be used.
  made = mkdirat(self, name.c_str(), 0755) == 0;
  if (!made && errno != EEXIST) return fail(errno_error(errno));
  const int fd = openat(self, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(not_a_folder(self, name, errno));
  return OutputFolder(path_ / name, fd);
}

Result<NewFile> OutputFolder::create(const fs::path& name) const {
  const int fd = openat(static_cast<int>(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  if (fd >= 0) return NewFile(fd);
  if (errno == EEXIST) return fail(Error{"already exists (a file or link put there): nothing is written through it"});
  return fail(errno_error(errno));
}

Result<void> OutputFolder::rename(const fs::path& from, const fs::path& to) const {
  const int self = static_cast<int>(handle_);
  struct stat status{};
  // A missing target fails this lookup and goes straight to the rename.
  if (fstatat(self, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return fail(Error{"is a link: it is not replaced"});
    if (S_ISDIR(status.st_mode)) return fail(Error{"is a folder"});
  }
  if (renameat(self, from.c_str(), self, to.c_str()) != 0) return fail(errno_error(errno));
  return {};
}

void OutputFolder::remove_file(const fs::path& name) const { unlinkat(static_cast<int>(handle_), name.c_str(), 0); }

void OutputFolder::remove_folder(const fs::path& name) const {
  unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR);
}

}  // namespace vkt::platform
