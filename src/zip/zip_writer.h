#pragma once
// A streaming ZIP writer: Deflate through libdeflate, traditional PKWARE encryption, a data
// descriptor after each entry (so every source is read once), UTF-8 names, ZIP64 only where an
// archive needs it (many entries, large entries, offsets past 4 GiB). An entry that may reach
// 4 GiB must say so with EntryOptions::size_hint.
// Entries are compressed in blocks, ahead of the writing and on other threads when there
// are any; the file's bytes still come in call order. Errors of that background work show at
// a later call (like a write error of any buffered file), and always at finish().
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "seal/age_keys.h"
#include "zip/archive_file.h"
#include "zip/entry_options.h"
#include "zip/sha256.h"

namespace vkt::zip {

// An entry as the central directory lists it. The name is the writer's own: valid until the
// next entry starts (tens of thousands of copies would be megabytes).
struct WrittenEntry {
  std::string_view name;
  std::uint64_t size = 0;  // uncompressed
  std::uint32_t crc32 = 0;
};

// The finished file: its size and its SHA-256, both of the bytes as written (the sealed file's
// when sealed), and where it is.
struct WrittenArchive {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  size_t entries = 0;
  std::filesystem::path path;
};

class ZipWriter {
 public:
  // Creates (or truncates) the archive file. Every entry is encrypted with `password`; with
  // recipients, the whole file is sealed for them as it is written (see archive_file.h).
  // `threads` compress (at most 8); 0 means one per processor, 1 keeps all the work on the
  // calling thread.
  // The archive's content does not depend on it. A file written `until_renamed` is gone once
  // the writer is, unless finish()'s `before_close` renamed or kept it.
  static Result<ZipWriter> create(const std::filesystem::path& path, std::string password, unsigned threads = 0,
                                  std::span<const seal::Recipient> seal_to = {}, Lifetime lifetime = Lifetime::kept);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Finishes an unfinished archive: the central directory lists every entry started so far;
  // a failure of that write is only reported on standard error. The file is closed afterwards,
  // so the caller can delete it.
  ~ZipWriter();

  // Room for the records of this many entries in all, kept until the central directory is
  // written: tens of thousands of them would otherwise take up to twice their room.
  void expect_entries(std::size_t count);
  // Ends the current entry, if any, and starts a new one. `name` is UTF-8 with "/" separators.
  Result<void> start_entry(std::string_view name, const EntryOptions& options);
  // Appends bytes to the current entry.
  Result<void> write(std::string_view bytes);
  // Appends what `read` puts into the room it is given (at most `room` bytes, returning how
  // many), until it returns 0. The bytes go straight into the block that is compressed next.
  using Reader = std::function<Result<size_t>(unsigned char* into, size_t room)>;
  Result<void> write_from(const Reader& read);
  // Ends the current entry and leaves it out of the central directory, for a source that failed
  // while it was read: readers never see it, and its bytes stay in the file unlisted (they are
  // already on their way out, and the file's digest covers them).
  Result<void> leave_out_entry();
  // Ends the current entry and waits until every entry so far is written: their names, sizes and
  // CRC-32s as the central directory will list them (in its order), the names valid until the
  // next entry.
  Result<std::vector<WrittenEntry>> written_entries();
  // Ends the current entry, writes the central directory, waits until the file is on disk and
  // closes it: once this succeeds the file is complete, and may be renamed. `before_close` is
  // given the complete file while it is still open (and nobody else can open it), to rename it
  // through its handle; its failure is the archive's.
  using BeforeClose = std::function<Result<void>(ArchiveFile&)>;
  Result<WrittenArchive> finish(const BeforeClose& before_close = {});

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vkt::zip
