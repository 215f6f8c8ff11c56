#pragma once
// The archive file as the writer fills it: the bytes gather in a buffer that goes to the file a
// megabyte at a time, every byte passes a SHA-256 on its way, and at the end the system is asked
// to put the file on disk before it may be renamed as complete.
// The system keeps what is written in memory and may write it to disk only when asked (Linux,
// under Wine, after half a minute): the wait at the end was then for the whole archive, a sixth
// of the archive step. So a thread of its own asks for each 16 MiB once it is written, while the
// packing goes on. The file is opened for overlapped I/O, each write at its offset: on a
// synchronous handle Windows runs one call at a time, and a write would wait for the flush.
// Once complete, the file can be renamed through its handle before it is closed: until then
// nobody else can have it open, so no scanner that opens every new file can refuse the rename.
// A file written under a scratch name until it is complete is hidden meanwhile, and the system
// deletes it when its handle closes, also when the program is killed or fails, unless it was
// renamed (or kept for a rename by path) first.
// With recipients, the file is sealed for them as it is written (see seal/sealer.h): the
// writer's offsets stay those of the ZIP, while the size and the SHA-256 are the sealed file's,
// and `sync` writes the seal's last chunk before it puts the file on disk.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.h"
#include "platform/unique_handle.h"
#include "seal/sealer.h"
#include "zip/sha256.h"

namespace vkt::zip {

// What becomes of the file when it is closed, or its program ends, before it is renamed.
enum class Lifetime {
  kept,           // an ordinary file
  until_renamed,  // hidden while written, and deleted by the system unless renamed or kept first
};

class ArchiveFile {
 public:
  // Creates or truncates the file; nobody else may open it until it is closed. Sealed for the
  // recipients, when there are any.
  static Result<ArchiveFile> create(const std::filesystem::path& path, std::span<const seal::Recipient> seal_to = {},
                                    Lifetime lifetime = Lifetime::kept);
  // Where the file is: where it was created, or its name since `rename`.
  const std::filesystem::path& path() const { return path_; }
  ArchiveFile(ArchiveFile&&) noexcept;
  ArchiveFile& operator=(ArchiveFile&&) = delete;
  ~ArchiveFile();

  // How many bytes have been appended.
  std::uint64_t offset() const { return offset_; }
  // How many bytes the file holds: those appended and written, or their seal.
  std::uint64_t file_size() const { return file_size_; }
  Result<void> append(const unsigned char* data, size_t size);
  Result<void> append(const std::vector<unsigned char>& bytes) { return append(bytes.data(), bytes.size()); }
  // Writes the buffer. After a failed write the file takes nothing more.
  Result<void> flush();
  // Writes the buffer (and the seal's last chunk) and waits until the system has the whole file
  // on disk. Nothing may be appended afterwards.
  Result<void> sync();
  // Renames the open file (after `sync`), replacing a file of that name with `replace`, and has
  // the system put the rename on disk; see platform::rename_open_file. A file written
  // `until_renamed` is visible and kept from then on; when the rename fails it is not.
  Result<void> rename(const std::filesystem::path& to, bool replace);
  // A file written `until_renamed` is made visible and kept when closed, for a rename by path.
  Result<void> keep();
  void close();
  // After the last flush: the digest of every byte of the file.
  Sha256Digest digest() { return sha256_.finish(); }

 private:
  class BackgroundFlush;
  ArchiveFile(std::filesystem::path path, platform::unique_hfile file, platform::unique_handle written);
  // Hidden and deleted when closed, or visible and kept.
  Result<void> set_scratch(bool scratch);
  Result<void> write_at(std::uint64_t at, const unsigned char* data, size_t size);
  Result<void> write_buffer(bool last);

  std::filesystem::path path_;
  platform::unique_hfile file_;
  platform::unique_handle written_;  // the event of each overlapped write
  Sha256 sha256_;
  std::vector<unsigned char> buffer_;  // bytes not yet written to the file
  std::uint64_t offset_ = 0;
  std::uint64_t file_size_ = 0;
  std::optional<seal::Sealer> sealer_;
  std::vector<unsigned char> sealed_;  // the seal of the buffer, on its way to the file
  bool complete_ = false;
  bool scratch_ = false;  // hidden and deleted when closed
  std::uint64_t flush_asked_at_ = 0;  // the file's size when the last background flush was asked for
  std::optional<Error> write_error_;
  // Last: its thread ends before the file closes. Null when no thread could be started.
  std::unique_ptr<BackgroundFlush> background_;
};

}  // namespace vkt::zip
