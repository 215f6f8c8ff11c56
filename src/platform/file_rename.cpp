/*
 * Renames files through an open handle or by path, and sorts the errors that decide what to try
 * next. The predicates read only the system code in Error, so callers must keep it when they add
 * context. retry_while_held repeats any operation that fails because the file is held.
 */
#include "platform/file_rename.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/unique_handle.h"
#include "platform/win32_path.h"

namespace vkt::platform {

Result<void> rename_open_file(HANDLE file, const std::filesystem::path& to, bool replace) {
  const std::wstring target = win32_path(to);
  // FILE_RENAME_INFO ends in the name: room for the structure, the name and its terminator.
  const size_t name_bytes = target.size() * sizeof(wchar_t);
  // In a 64-bit build the name starts at offset 20, so a target of 20 characters takes 20 + 40 + 2
  // = 62 bytes. FileNameLength is then 40, without the terminator.
  std::vector<std::byte> storage(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;  // `to` is a full path
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(storage.size())))
    return fail(last_os_error());
  return {};
}

Result<void> set_discard_on_close(HANDLE file, bool discard) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(discard ? TRUE : FALSE)};
  if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
    return fail(last_os_error());
  return {};
}

Result<void> set_hidden(HANDLE file, bool hidden) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return fail(last_os_error());
  // NORMAL is valid only alone, so it goes before HIDDEN is added: 0x80 becomes 0x2 when hiding.
  // Showing a file with 0x22 leaves 0x20; showing one with 0x2 leaves 0, which becomes 0x80 below.
  DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN);
  if (hidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
  // Zero times are left as they are; zero attributes would be too, so none left is NORMAL.
  FILE_BASIC_INFO changed{};
  changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &changed, sizeof changed)) return fail(last_os_error());
  return {};
}

bool is_rename_by_handle_unsupported(const Error& error) {
  // An error made from text alone has code 0 and lands in the default case.
  switch (error.os_code) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return true;
    default:
      return false;
  }
}

bool cannot_be_replaced(const std::filesystem::path& file) {
  // DELETE is what a replacement needs; sharing everything, this open refuses only for them.
  const unique_hfile opened(CreateFileW(win32_path(file).c_str(), DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A missing file gives false, since "not found" is not among the held codes. The open does not
  // follow a link, so the answer concerns the link itself.
  return !opened && is_held_by_another_program(last_os_error());
}

bool is_held_by_another_program(const Error& error) {
  return error.os_code == ERROR_SHARING_VIOLATION || error.os_code == ERROR_LOCK_VIOLATION ||
         error.os_code == ERROR_ACCESS_DENIED;
}

Result<RetryOutcome> retry_while_held(const std::function<Result<void>()>& attempt, std::chrono::milliseconds limit,
                                      const Sleep& sleep) {
  using namespace std::chrono_literals;
  RetryOutcome outcome;
  std::chrono::milliseconds waited{0}, wait = 50ms;
  for (;;) {
    auto tried = attempt();
    if (tried) return outcome;
    // Only the pauses count towards the limit, not the time spent in attempts. With 1000 ms they
    // are 50, 100, 200, 400 and a shortened 250; the sixth attempt is the last. A limit of zero
    // still allows one attempt.
    if (!is_held_by_another_program(tried.error()) || waited >= limit) return fail(std::move(tried).error());
    const auto pause = std::min(wait, limit - waited);
    if (sleep)
      sleep(pause);
    else
      std::this_thread::sleep_for(pause);
    waited += pause;
    wait = std::min<std::chrono::milliseconds>(wait * 2, 2s);
    ++outcome.retries;
  }
}

Result<void> rename_by_path(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  // Without MOVEFILE_COPY_ALLOWED, a file cannot be moved to another volume.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(), flags)) return fail(last_os_error());
  return {};
}

}  // namespace vkt::platform
