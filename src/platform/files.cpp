#include "platform/files.h"

#include <sddl.h>

#include "platform/shared_input_file.h"
#include "platform/utf.h"
#include "platform/win32_path.h"

namespace vkt::platform {

bool exists(const fs::path& path) { return GetFileAttributesW(win32_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_complete_file(const fs::path& path) {
  const unique_hfile file(
      CreateFileW(win32_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  nullptr));
  return static_cast<bool>(file);
}

bool is_directory(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
  // A link: ask about what it points to.
  unique_hfile target(CreateFileW(win32_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!target || !GetFileInformationByHandle(target.get(), &info)) return false;
  return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
}

bool is_file(const fs::path& path) { return platform::exists(path) && !platform::is_directory(path); }

bool is_link(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<std::vector<DirEntry>> list_directory(const fs::path& folder) {
  std::wstring pattern = win32_path(folder);
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  unique_hfind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
  std::vector<DirEntry> entries;
  if (!find) {
    // A drive's root has no "." or "..": an empty one answers "file not found".
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND && platform::is_directory(folder)) return entries;
    return fail(os_error(code));
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    const std::uint64_t last_write =
        (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    entries.push_back({std::wstring(name), folder / name, data.dwFileAttributes, size, last_write});
  } while (FindNextFileW(find.get(), &data));
  if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) return fail(os_error(code));
  return entries;
}

Result<void> create_directories(const fs::path& folder) {
  if (platform::is_directory(folder)) return {};
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !platform::exists(parent)) {
    VKT_TRY(platform::create_directories(parent));
  }
  if (!CreateDirectoryW(win32_path(folder).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS || !platform::is_directory(folder)) return fail(os_error(code));
  }
  return {};
}

Result<unique_localmem_descriptor> administrators_only_descriptor() {
  // Owned by the Administrators group (O:BA), not by the user whose credentials elevated the
  // run. Protected (P): the temporary folder's entries for the user are not inherited. Full
  // access (FA) for the Administrators group (BA) and SYSTEM (SY), passed on to files and
  // folders inside (OICI).
  unique_localmem_descriptor descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                            descriptor.put(), nullptr))
    return fail(last_os_error());
  return descriptor;
}

Result<void> create_new_directory(const fs::path& folder, FolderAccess access) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  unique_localmem_descriptor descriptor;
  if (access == FolderAccess::administrators_only) {
    VKT_TRY_ASSIGN(descriptor, administrators_only_descriptor());
    attributes.lpSecurityDescriptor = descriptor.get();
  }
  if (!CreateDirectoryW(win32_path(folder).c_str(), descriptor ? &attributes : nullptr)) return fail(last_os_error());
  return {};
}

Result<void> delete_file(const fs::path& path) {
  if (!DeleteFileW(win32_path(path).c_str())) return fail(last_os_error());
  return {};
}

Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(last_os_error());
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  // Every sharing: a scanner or sync client that has the file open, even for writing, is no
  // reason to miss what it holds.
  unique_hfile file(CreateFileW(win32_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_os_error());
  return read_to_end(file);
}

Result<std::string> read_to_end(const unique_hfile& file) {
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size)) content.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return fail(last_os_error());
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  VKT_TRY_ASSIGN(auto file, OutputFile::create(path));
  return file.write(bytes);
}

Result<void> copy_file(const fs::path& from, const fs::path& to) {
  const std::wstring source = win32_path(from), target = win32_path(to);
  // A new file first: replacing one truncates it, and a file system may then write the copy
  // through when it is closed (ext4 does, under Wine), which for many small files costs more
  // than the copying. An existing file is still replaced.
  if (CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) return {};
  if (GetLastError() == ERROR_FILE_EXISTS &&
      CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr, 0))
    return {};
  return fail(last_os_error());
}

Result<void> copy_shared(const fs::path& from, const fs::path& to) {
  VKT_TRY_ASSIGN(auto input, SharedInputFile::open(from));
  VKT_TRY_ASSIGN(auto output, OutputFile::create(to));
  std::vector<unsigned char> buffer(256 * 1024);
  for (;;) {
    VKT_TRY_ASSIGN(const size_t got, input.read(buffer.data(), buffer.size()));
    if (got == 0) return {};
    VKT_TRY(output.write(std::string_view(reinterpret_cast<const char*>(buffer.data()), got)));
  }
}

Result<void> copy_file_held_open(const fs::path& from, const fs::path& to, const FileCopy& plain_copy) {
  auto copied = plain_copy ? plain_copy(from, to) : platform::copy_file(from, to);
  if (copied || (copied.error().os_code != ERROR_SHARING_VIOLATION && copied.error().os_code != ERROR_LOCK_VIOLATION))
    return copied;
  // The plain copy does not share writing; a program that has the file open for writing
  // still lets this one read it.
  return copy_shared(from, to);
}

Result<OutputFile> OutputFile::create(const fs::path& path) {
  VKT_TRY_ASSIGN(auto file, create_output_handle(path, FILE_SHARE_READ));
  return OutputFile(std::move(file));
}

Result<unique_hfile> create_output_handle(const fs::path& path, DWORD share, DWORD flags, DWORD access) {
  unique_hfile file(CreateFileW(win32_path(path).c_str(), access, share, nullptr, CREATE_ALWAYS, flags, nullptr));
  if (!file) return fail(last_os_error());
  return file;
}

Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail(last_os_error());
    bytes.remove_prefix(written);
  }
  return {};
}

Result<void> OutputFile::write(std::string_view bytes) { return write_all(handle_.get(), bytes); }

}  // namespace vkt::platform
