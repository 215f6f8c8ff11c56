#pragma once
// A file opened for reading while other processes go on reading, writing and even deleting it,
// as the event log service does with its logs.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

// What an open does with a link at the path's last component.
enum class LinkAtPath {
  follow,       // opens what it points to
  open_itself,  // FILE_FLAG_OPEN_REPARSE_POINT: the link, whose data are empty
};

class SharedInputFile {
 public:
  // GENERIC_READ with FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE.
  static Result<SharedInputFile> open(const std::filesystem::path& path, LinkAtPath link = LinkAtPath::follow);
  // The file's size now; another program may still change it.
  Result<std::uint64_t> size() const;
  // Up to `room` bytes from the current position; 0 at the end.
  Result<size_t> read(unsigned char* into, size_t room);
  // Everything from the current position to the end.
  Result<std::string> read_all();

 private:
  explicit SharedInputFile(unique_hfile handle) : handle_(std::move(handle)) {}
  unique_hfile handle_;
};

}  // namespace vkt::platform
