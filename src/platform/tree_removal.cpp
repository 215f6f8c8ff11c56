// Implements: opening without following a link (FILE_FLAG_OPEN_REPARSE_POINT), what a handle is
// (FileAttributeTagInfo, the file index), listing through a folder's handle
// (FileIdBothDirectoryInfo), deletion through a handle (FileDispositionInfoEx with POSIX
// semantics, else FileDispositionInfo), and the retries around them.
#include "platform/tree_removal.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "platform/win32_path.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Not in every SDK's headers: the extended disposition (Windows 10 1607 and later; the
// read-only flag from 1809).
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD flags;
};
constexpr DWORD disposition_delete = 0x1, disposition_posix = 0x2, disposition_ignore_read_only = 0x10;

constexpr milliseconds first_wait{50}, longest_wait{1000};

bool is_link(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
bool is_directory(DWORD attributes) { return attributes & FILE_ATTRIBUTE_DIRECTORY; }

// Refusals that end when another program lets go: a handle without delete sharing, a deletion
// still pending (access denied on opening it), a folder whose pending deletions keep it full.
bool passes(unsigned long code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_DIR_NOT_EMPTY ||
         code == ERROR_DELETE_PENDING || code == ERROR_LOCK_VIOLATION;
}
bool is_gone(unsigned long code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// One entry as its folder's listing gives it.
struct Listed {
  std::wstring name;
  DWORD attributes = 0;
  std::uint64_t id = 0;  // 0 where the file system gives none
};

// An object opened for deletion, and what its handle says it is.
struct Opened {
  unique_hfile handle;
  DWORD attributes = 0;
  std::uint64_t id = 0;
};

Result<Opened> open_without_following(const fs::path& path, DWORD access, DWORD share) {
  Opened opened;
  opened.handle.reset(CreateFileW(win32_path(path).c_str(), access | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.handle) return fail(last_os_error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(opened.handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(opened.handle.get(), &info))
    return fail(last_os_error());
  opened.attributes = tag.FileAttributes;
  opened.id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return opened;
}

Result<std::vector<Listed>> list_by_handle(HANDLE folder) {
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));  // aligned for the records
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
  std::vector<Listed> entries;
  // From the start, whatever the handle was used for before.
  for (auto kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes)) {
      if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) return fail(os_error(code));
      return entries;
    }
    const auto* record = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        entries.push_back({std::wstring(name), entry->FileAttributes, static_cast<std::uint64_t>(entry->FileId.QuadPart)});
      if (entry->NextEntryOffset == 0) break;
      record += entry->NextEntryOffset;
    }
  }
}

// Marks the object for deletion; it goes when its last handle closes (at once, for the names
// of POSIX semantics).
Result<void> dispose(HANDLE handle) {
  DispositionEx posix{disposition_delete | disposition_posix | disposition_ignore_read_only};
  if (SetFileInformationByHandle(handle, file_disposition_info_ex, &posix, sizeof posix)) return {};
  if (const DWORD code = GetLastError();
      code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION)
    return fail(os_error(code));
  // An older system or another file system: the classic form, which a read-only file refuses.
  FILE_DISPOSITION_INFO classic{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) return {};
  const DWORD code = GetLastError();
  FILE_BASIC_INFO basic{};
  if (code != ERROR_ACCESS_DENIED || !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return fail(os_error(code));
  FILE_BASIC_INFO writable{};  // times of 0 are left as they are
  writable.FileAttributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable) ||
      !SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic))
    return fail(last_os_error());
  return {};
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// What one pass over the tree could not remove.
struct Pass {
  size_t left = 0;
  std::optional<std::pair<fs::path, Error>> first;
  bool worth_another = false;

  void refused(const fs::path& path, Error error, bool passing) {
    if (!first) first.emplace(path, std::move(error));
    ++left;
    worth_another = worth_another || passing;
  }
  void refused(const fs::path& path, const Error& error) { refused(path, error, passes(error.os_code)); }
};

// Folders are held without delete sharing while their entries go: nobody can rename or replace
// them meanwhile, so each path below them still leads through them.
constexpr DWORD folder_access = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr DWORD folder_share = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD other_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD other_share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Removal {
 public:
  explicit Removal(const RemovalOptions& options) : options_(options) {}

  // Removes what `opened` (found at `path`, listed with `listed`) is: a link as a link, a file,
  // or a folder after its content (but `keep`, a name in it, which stays for the caller).
  void remove_opened(const fs::path& path, const Listed& listed, const Opened& opened, Pass& pass,
                     const std::wstring& keep = {}) {
    if (!is_link(opened.attributes)) {
      // Opened as something that is no link although it was listed as one: the system followed
      // it (Wine does, for a Unix link). Never delete what it points to.
      if (is_link(listed.attributes))
        return pass.refused(path, Error{"a link that opens as what it points to is left as it is"}, false);
      if ((listed.id != 0 && opened.id != listed.id) ||
          is_directory(listed.attributes) != is_directory(opened.attributes))
        return pass.refused(path, Error{"it was replaced while it was being removed"}, true);
      if (is_directory(opened.attributes)) {
        const size_t before = pass.left;
        remove_content(path, opened.handle.get(), pass, keep);
        if (pass.left != before) return;
      }
    }
    if (!keep.empty()) return;  // the caller deletes the kept entry first, then this
    if (auto disposed = dispose(opened.handle.get()); !disposed) pass.refused(path, disposed.error());
  }

  void remove_content(const fs::path& folder, HANDLE handle, Pass& pass, const std::wstring& keep) {
    auto entries = list_by_handle(handle);
    if (!entries) return pass.refused(folder, entries.error());
    if (options_.listed) options_.listed(folder);
    for (const auto& entry : *entries) {
      if (!keep.empty() && same_name(entry.name, keep)) continue;
      const fs::path path = folder / entry.name;
      const bool folder_listed = is_directory(entry.attributes) && !is_link(entry.attributes);
      auto opened = folder_listed ? open_without_following(path, folder_access, folder_share)
                                  : open_without_following(path, other_access, other_share);
      if (!opened) {
        if (!is_gone(opened.error().os_code)) pass.refused(path, opened.error());
        continue;
      }
      remove_opened(path, entry, *opened, pass);
    }
  }

 private:
  const RemovalOptions& options_;
};

// The folder's own marker, opened for deletion: held from before the first entry goes until
// after the last.
Result<Opened> open_marker(const fs::path& folder, const std::wstring& marker) {
  auto opened = open_without_following(folder / marker, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ);
  const auto refused = [&](const Error& error) {
    return fail(with_context("not removed, " + path_text(folder / marker) + " cannot be deleted: ", error));
  };
  if (!opened) return refused(opened.error());
  if (is_directory(opened->attributes) || is_link(opened->attributes))
    return refused(Error{"it is no plain file", ERROR_FILE_NOT_FOUND});
  return opened;
}

Error left_behind(const fs::path& folder, const Pass& pass) {
  std::string text = "cannot remove " + path_text(folder) + " in full; left behind: " + path_text(pass.first->first);
  if (pass.left > 1) text += " and " + std::to_string(pass.left - 1) + " more";
  return Error{text + ": " + pass.first->second.text, pass.first->second.os_code};
}

}  // namespace

Result<void> remove_tree(const fs::path& folder, const RemovalOptions& options) {
  const DWORD attributes = GetFileAttributesW(win32_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_os_error());
  const Listed listed{folder.filename().native(), attributes, 0};
  Removal removal(options);
  std::optional<Opened> marker;
  bool marker_deleted = false;
  milliseconds waited{0}, next = first_wait;
  for (;;) {
    Pass pass;
    if (auto opened = open_without_following(folder, folder_access | FILE_WRITE_ATTRIBUTES, folder_share); !opened) {
      if (is_gone(opened.error().os_code)) return {};
      pass.refused(folder, opened.error());
    } else if (is_link(opened->attributes) || options.marker.empty() || marker_deleted) {
      removal.remove_opened(folder, listed, *opened, pass);
    } else {
      if (!marker) {
        // Not ours, or a living owner's: left alone at once, nothing removed.
        VKT_TRY_ASSIGN(marker, open_marker(folder, options.marker));
      }
      removal.remove_opened(folder, listed, *opened, pass, options.marker);
      if (pass.left == 0) {
        if (auto disposed = dispose(marker->handle.get()); !disposed) {
          pass.refused(folder / options.marker, disposed.error());
        } else {
          marker.reset();  // gone once closed, and the folder empty
          marker_deleted = true;
          removal.remove_opened(folder, listed, *opened, pass);
        }
      }
    }
    if (pass.left == 0) return {};
    if (!pass.worth_another || waited >= options.patience) return fail(left_behind(folder, pass));
    if (options.wait)
      options.wait(next);
    else
      Sleep(static_cast<DWORD>(next.count()));
    waited += next;
    next = std::min(next * 2, longest_wait);
  }
}

}  // namespace vkt::platform
