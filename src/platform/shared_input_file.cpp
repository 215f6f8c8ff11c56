#include "platform/shared_input_file.h"

#include "platform/files.h"

namespace vkt::platform {

Result<SharedInputFile> SharedInputFile::open(const std::filesystem::path& path) {
  unique_hfile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error());
  return SharedInputFile(std::move(file));
}

Result<std::string> SharedInputFile::read_all() { return read_to_end(handle_); }

}  // namespace vkt::platform
