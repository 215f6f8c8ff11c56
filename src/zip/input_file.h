#pragma once
// An archive opened for reading, with reads at a given offset. Portable (standard streams), so
// the archive reader builds for Windows and natively on Linux alike. The bytes may also come
// from any other source that reads at an offset: the plain bytes of a sealed package.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/error.h"

namespace vkt::zip {

class InputFile {
 public:
  // Fills `into` from `offset` on; fewer bytes only at the end.
  using ReadAt = std::move_only_function<Result<size_t>(std::uint64_t offset, std::span<unsigned char> into)>;

  static Result<InputFile> open(const std::filesystem::path& path);
  InputFile(ReadAt read, std::uint64_t size) : read_(std::move(read)), size_(size) {}

  std::uint64_t size() const { return size_; }
  Result<size_t> read_at(std::uint64_t offset, std::span<unsigned char> into) { return read_(offset, into); }
  // The reads themselves, for a layer above (they end with this file).
  ReadAt take_reads() && { return std::move(read_); }

 private:
  ReadAt read_;
  std::uint64_t size_ = 0;
};

}  // namespace vkt::zip
