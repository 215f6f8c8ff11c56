/*
 * Opens a path and wraps its stream in a closure that owns it; the size taken at opening decides
 * which offsets count as past the end.
 */
#include "zip/input_file.h"

#include <fstream>
#include <system_error>

namespace vkt::zip {

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return fail(error.message());
  if (std::filesystem::is_directory(status)) return fail("it is a folder");
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return fail(error.message());
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return fail("it cannot be opened for reading");
  auto read = [stream = std::move(stream), size](std::uint64_t offset,
                                                 std::span<unsigned char> into) mutable -> Result<size_t> {
    if (offset >= size || into.empty()) return 0;
    // A read that hit the end leaves eofbit and failbit set, and seekg does nothing while failbit
    // stands.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    const auto got = static_cast<size_t>(stream.gcount());
    // A short read is a valid result only at the end of the file.
    if (got < into.size() && !stream.eof()) return fail("reading the file failed");
    return got;
  };
  return InputFile(std::move(read), size);
}

}  // namespace vkt::zip
