#include "platform/shared_input_file.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/win32_path.h"

namespace vkt::platform {

Result<SharedInputFile> SharedInputFile::open(const std::filesystem::path& path, AfterReading after) {
  const std::wstring name = win32_path(path);
  const auto open_with = [&](DWORD access, DWORD flags) {
    return unique_hfile(CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
  };
  if (after == AfterReading::delete_on_close) {
    if (auto file = open_with(GENERIC_READ | DELETE, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_DELETE_ON_CLOSE))
      return SharedInputFile(std::move(file));
    // Read-only, or another program (a virus scanner, the search indexer) has it open without
    // delete sharing: read it all the same, it goes with the folder.
    if (const DWORD code = GetLastError(); code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)
      return fail(os_error(code));
  }
  unique_hfile file = open_with(GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file) return fail(last_os_error());
  return SharedInputFile(std::move(file));
}

Result<size_t> SharedInputFile::read(unsigned char* into, size_t room) {
  DWORD got = 0;
  if (!ReadFile(handle_.get(), into, static_cast<DWORD>(std::min<size_t>(room, 1u << 30)), &got, nullptr))
    return fail(last_os_error());
  return got;
}

Result<std::string> SharedInputFile::read_all() { return read_to_end(handle_); }

}  // namespace vkt::platform
