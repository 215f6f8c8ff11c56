/*
 * Creates, fills and renames files below a root folder with Win32 calls on full paths. A folder is
 * held only as its path, and names inside it are joined to that path and put in the long form for
 * each call. Existing entries are judged by their attributes before a folder is entered or a file
 * replaced, while new files rely on CREATE_NEW. Only a file being written holds a handle, with -1,
 * the value of INVALID_HANDLE_VALUE, for none.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/output_folder.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;

Error windows_error(DWORD code) {
  return Error{std::system_category().message(static_cast<int>(code)) + " (os error " + std::to_string(code) + ")",
               code};
}

// The "\\?\" form: no length limit, and no device names or trailing dots read into the name.
std::wstring long_form(const fs::path& path) {
  std::error_code ignored;
  // The prefix turns off the system's own path parsing, so the path must already be absolute and
  // use backslashes. "C:/out/a.txt" becomes "\\?\C:\out\a.txt", and "\\srv\share\a" loses its two
  // leading backslashes to become "\\?\UNC\srv\share\a".
  std::wstring text = fs::absolute(path, ignored).make_preferred().wstring();
  if (text.starts_with(L"\\\\?\\")) return text;
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

Result<void> NewFile::write(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, which cannot hold every size_t, so a call gets at most 1 GiB:
    // 2.5 GiB goes out as 1, 1 and 0.5.
    const auto part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), part, &written, nullptr)) return fail(windows_error(GetLastError()));
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> NewFile::close() {
  if (!CloseHandle(handle_of(std::exchange(handle_, -1)))) return fail(windows_error(GetLastError()));
  return {};
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

OutputFolder::~OutputFolder() = default;

Result<OutputFolder> OutputFolder::open(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return fail(Error{"cannot be made as a folder: " + error.message()});
  const DWORD attributes = GetFileAttributesW(long_form(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // before that bit means anything.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(Error{"cannot be made as a folder"});
  return OutputFolder(path, -1);
}

Result<OutputFolder> OutputFolder::folder(const fs::path& name, bool& made) const {
  const fs::path at = path_ / name;
  const std::wstring native = long_form(at);
  made = CreateDirectoryW(native.c_str(), nullptr);
  if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return fail(windows_error(GetLastError()));
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(windows_error(GetLastError()));
  // Tested before the directory bit, because a junction or folder link carries both bits and would
  // otherwise pass as a plain folder. The attributes are those of the link, not of its target.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(Error{"is a link: nothing is written through it"});
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(Error{"is a file where a folder should be"});
  return OutputFolder(at, -1);
}

Result<NewFile> OutputFolder::create(const fs::path& name) const {
  // The share mode of 0 keeps others from opening the file for reading or writing until this
  // handle is closed.
  const HANDLE file = CreateFileW(long_form(path_ / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) return NewFile(reinterpret_cast<std::intptr_t>(file));
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
    return fail(Error{"already exists (a file or link put there): nothing is written through it", code});
  return fail(windows_error(code));
}

Result<void> OutputFolder::rename(const fs::path& from, const fs::path& to) const {
  const std::wstring target = long_form(path_ / to);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(Error{"is a link: it is not replaced"});
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(Error{"is a folder"});
  }
  // A missing target also comes here; the flag matters only when a plain file has the name, which
  // would otherwise make the move fail.
  if (!MoveFileExW(long_form(path_ / from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    return fail(windows_error(GetLastError()));
  return {};
}

void OutputFolder::remove_file(const fs::path& name) const { DeleteFileW(long_form(path_ / name).c_str()); }

void OutputFolder::remove_folder(const fs::path& name) const { RemoveDirectoryW(long_form(path_ / name).c_str()); }

}  // namespace vkt::platform
