#pragma once
// A folder that an archive's entries are written into, used so that nothing placed there
// beforehand can redirect a write: each file is created new and fails when anything (a link
// included) already has its name, no link is followed on the way down, and a finished file
// replaces an existing one only when that one is no link or folder. Linux: everything relative
// to the folder's own descriptor (openat with O_CREAT|O_EXCL|O_NOFOLLOW, mkdirat, renameat).
// Windows: CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT on "\\?\" paths, reparse points
// refused. Errors give the reason only; the caller names the path.
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/error.h"

namespace vkt::platform {

class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  Result<void> write(std::span<const unsigned char> bytes);
  // Everything written reaches the file; the file is closed.
  Result<void> close();

 private:
  friend class OutputFolder;
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor or a HANDLE; -1 when closed
};

class OutputFolder {
 public:
  // The folder at `path`, made with its parents when missing.
  static Result<OutputFolder> open(const std::filesystem::path& path);
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&&) = delete;
  ~OutputFolder();

  const std::filesystem::path& path() const { return path_; }

  // The folder `name` (one component) inside, made when missing (`made` says so). A link or a
  // file under that name is an error.
  Result<OutputFolder> folder(const std::filesystem::path& name, bool& made) const;
  // The file `name` inside, created new.
  Result<NewFile> create(const std::filesystem::path& name) const;
  // `from` renamed to `to`, both inside; an existing file `to` is replaced, a link or folder not.
  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Best effort: a file, or an empty folder, removed.
  void remove_file(const std::filesystem::path& name) const;
  void remove_folder(const std::filesystem::path& name) const;

 private:
  OutputFolder(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::filesystem::path path_;
  std::intptr_t handle_;  // the folder's descriptor on POSIX systems; unused (-1) on Windows
};

}  // namespace vkt::platform
