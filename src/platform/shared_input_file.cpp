/*
 * Reads a file through one owned handle, whose position read and read_all share, so each goes on
 * where the last stopped.
 */
#include "platform/shared_input_file.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/win32_path.h"

namespace vkt::platform {

Result<SharedInputFile> SharedInputFile::open(const std::filesystem::path& path, LinkAtPath link) {
  unique_hfile file(CreateFileW(win32_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN |
                                    (link == LinkAtPath::open_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                                nullptr));
  // CreateFileW fails with INVALID_HANDLE_VALUE, not null; unique_hfile counts both as none.
  if (!file) return fail(last_os_error());
  return SharedInputFile(std::move(file));
}

Result<std::uint64_t> SharedInputFile::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_.get(), &size)) return fail(last_os_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<size_t> SharedInputFile::read(unsigned char* into, size_t room) {
  DWORD got = 0;
  // ReadFile takes a 32-bit length: without the 1 GiB cap, a room of 4 GiB would be cast to 0 and
  // look like the end.
  if (!ReadFile(handle_.get(), into, static_cast<DWORD>(std::min<size_t>(room, 1u << 30)), &got, nullptr))
    return fail(last_os_error());
  return got;
}

Result<std::string> SharedInputFile::read_all() { return read_to_end(handle_); }

}  // namespace vkt::platform
