#include "platform/shared_input_file.h"

namespace vkt::platform {

Result<SharedInputFile> SharedInputFile::open(const std::filesystem::path& path) {
  unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error());
  return SharedInputFile(std::move(file));
}

Result<std::string> SharedInputFile::read_all() {
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle_.get(), &size)) content.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, sizeof buffer, &got, nullptr)) return std::unexpected(last_os_error());
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

}  // namespace vkt::platform
