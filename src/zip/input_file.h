#pragma once
// An archive opened for reading, with reads at a given offset. Portable (standard streams), so
// the archive reader builds for Windows and natively on Linux alike.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/error.h"

namespace vkt::zip {

class InputFile {
 public:
  static Result<InputFile> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }
  // Fills `into` from `offset` on; fewer bytes only at the end of the file.
  Result<size_t> read_at(std::uint64_t offset, std::span<unsigned char> into);

 private:
  InputFile(std::ifstream stream, std::uint64_t size) : stream_(std::move(stream)), size_(size) {}
  std::ifstream stream_;
  std::uint64_t size_ = 0;
};

}  // namespace vkt::zip
