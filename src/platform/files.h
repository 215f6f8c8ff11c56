#pragma once
// Files and folders through Win32: existence tests, listing, reading, writing, copying and
// deleting. Deleting never follows a symbolic link or junction (see tree_removal.h).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/tree_removal.h"  // remove_tree
#include "platform/unique_handle.h"

namespace vkt::platform {

namespace fs = std::filesystem;

struct DirEntry {
  std::wstring name;
  fs::path path;
  DWORD attributes = 0;
  std::uint64_t size = 0;  // as listed: a file's size; a link's own size
  std::uint64_t last_write = 0;  // as listed: FILETIME units (100 ns since 1601)
  bool is_link() const { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
  // The entry itself, without following a link.
  bool is_directory() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
};

// Some file system object exists at the path (a plain attribute query).
bool exists(const fs::path& path);
// The object is a folder; a link is followed to what it points to.
bool is_directory(const fs::path& path);
// Exists and is not a folder (links followed).
bool is_file(const fs::path& path);
// The file exists and no program has it open for writing: it opens with read sharing only.
bool is_complete_file(const fs::path& path);
// The object itself is a symbolic link, junction or other reparse point.
bool is_link(const fs::path& path);

// The entries of one folder, "." and ".." left out, in the order the file system gives them.
Result<std::vector<DirEntry>> list_directory(const fs::path& folder);

// Creates the folder and every missing parent; an existing folder is fine.
Result<void> create_directories(const fs::path& folder);

// Who may use a folder created new.
enum class FolderAccess {
  inherited,            // what its parent passes on
  administrators_only,  // the Administrators group and SYSTEM, nothing inherited from the parent
};
// Creates one folder that must not exist yet: an existing folder (or link) fails with os error
// 183 (ERROR_ALREADY_EXISTS), so nobody else's folder is ever taken for this one's.
Result<void> create_new_directory(const fs::path& folder, FolderAccess access);
// The security descriptor an `administrators_only` folder is created with: owned by the
// Administrators group, full access for that group and SYSTEM, passed on to everything inside,
// protected from what the parent passes on. (Wine stores file access lists only in part, so it is checked here.)
Result<unique_localmem_descriptor> administrators_only_descriptor();

// Deletes one file (not a folder); a missing file is an error.
Result<void> delete_file(const fs::path& path);
// Renames the file, replacing a file of the target name, and returns once the rename is on
// disk.
Result<void> rename_file(const fs::path& from, const fs::path& to);

// The whole file, read while others may go on reading, writing or deleting it.
Result<std::string> read_file(const fs::path& path);
// Everything from the file's current position to its end.
Result<std::string> read_to_end(const unique_hfile& file);
// Creates or truncates the file and writes all bytes.
Result<void> write_file(const fs::path& path, std::string_view bytes);
// CopyFileExW; replaces an existing destination.
Result<void> copy_file(const fs::path& from, const fs::path& to);
// Streams the file through a handle that lets others go on reading, writing and deleting it,
// into the destination (created or truncated).
Result<void> copy_shared(const fs::path& from, const fs::path& to);

using FileCopy = std::function<Result<void>(const fs::path& from, const fs::path& to)>;
// A file that another program may hold open for writing: `plain_copy` (CopyFileExW when empty)
// first, and only when that is refused for sharing or a lock, `copy_shared`.
Result<void> copy_file_held_open(const fs::path& from, const fs::path& to, const FileCopy& plain_copy = {});

// Creates or truncates the file for writing; others may open it only with the given sharing.
// `flags` as CreateFileW takes them (FILE_FLAG_OVERLAPPED for writes at given offsets); `access`
// may add DELETE, to rename the file through the handle.
Result<unique_hfile> create_output_handle(const fs::path& path, DWORD share, DWORD flags = FILE_ATTRIBUTE_NORMAL,
                                          DWORD access = GENERIC_WRITE);

// Writes all bytes at the file's position, however many calls that takes.
Result<void> write_all(HANDLE file, std::string_view bytes);

// A file open for writing that is closed when it goes out of scope.
class OutputFile {
 public:
  static Result<OutputFile> create(const fs::path& path);
  Result<void> write(std::string_view bytes);

 private:
  explicit OutputFile(unique_hfile handle) : handle_(std::move(handle)) {}
  unique_hfile handle_;
};

}  // namespace vkt::platform
