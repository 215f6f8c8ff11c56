#include "zip/archive_file.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_rename.h"
#include "platform/files.h"

namespace vkt::zip {
namespace {

constexpr size_t buffer_size = 1 << 20;
constexpr std::uint64_t background_flush_every = 16 << 20;

}  // namespace

// Has the system write the file's data to disk whenever asked, on a thread of its own. A request
// made during a flush is served by the next one. A failed flush is not reported: the flush at the
// end covers the same data and reports.
class ArchiveFile::BackgroundFlush {
 public:
  explicit BackgroundFlush(HANDLE file) : file_(file), thread_([this] { run(); }) {}
  ~BackgroundFlush() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  void request() {
    {
      std::lock_guard guard(lock_);
      requested_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || requested_; });
      if (stopping_) return;
      requested_ = false;
      guard.unlock();
      FlushFileBuffers(file_);
      guard.lock();
    }
  }

  HANDLE file_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool requested_ = false, stopping_ = false;
  std::thread thread_;  // last: started once the rest is ready
};

Result<ArchiveFile> ArchiveFile::create(const std::filesystem::path& path, std::span<const seal::Recipient> seal_to,
                                        Lifetime lifetime) {
  // DELETE: renamed through this handle once complete, or deleted through it when it is not;
  // FILE_READ_ATTRIBUTES: its hidden attribute is cleared through it.
  const bool scratch = lifetime == Lifetime::until_renamed;
  VKT_TRY_ASSIGN(auto file, platform::create_output_handle(
                                path, 0, (scratch ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OVERLAPPED,
                                GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES));
  // At once: from here on no end of the program leaves the file behind.
  if (scratch) VKT_TRY(platform::set_discard_on_close(file.get(), true));
  platform::unique_handle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!written) return fail(last_os_error());
  ArchiveFile archive(path, std::move(file), std::move(written));
  archive.scratch_ = scratch;
  if (!seal_to.empty()) {
    // The header goes out with the first bytes.
    VKT_TRY_ASSIGN(auto sealer, seal::Sealer::start(seal_to, archive.sealed_));
    archive.sealer_.emplace(std::move(sealer));
  }
  return archive;
}

ArchiveFile::ArchiveFile(std::filesystem::path path, platform::unique_hfile file, platform::unique_handle written)
    : path_(std::move(path)), file_(std::move(file)), written_(std::move(written)) {
  buffer_.reserve(buffer_size + 64 * 1024);
  try {
    background_ = std::make_unique<BackgroundFlush>(file_.get());
  } catch (const std::system_error&) {
    // Without the thread the flush at the end does all the work.
  }
}

ArchiveFile::ArchiveFile(ArchiveFile&&) noexcept = default;
ArchiveFile::~ArchiveFile() { close(); }

Result<void> ArchiveFile::append(const unsigned char* data, size_t size) {
  if (complete_) return fail("the archive file is already complete");
  buffer_.insert(buffer_.end(), data, data + size);
  offset_ += size;
  if (buffer_.size() >= buffer_size) return flush();
  return {};
}

Result<void> ArchiveFile::flush() { return write_buffer(false); }

Result<void> ArchiveFile::write_buffer(bool last) {
  if (write_error_) return fail(*write_error_);
  std::span<const unsigned char> out = buffer_;
  if (sealer_ && !complete_) {
    sealer_->add(buffer_, sealed_);
    if (last) sealer_->finish(sealed_);
    out = sealed_;
  }
  complete_ = complete_ || last;
  sha256_.update(out.data(), out.size());
  if (auto written = write_at(file_size_, out.data(), out.size()); !written) {
    write_error_ = written.error();
    return written;
  }
  file_size_ += out.size();
  buffer_.clear();
  sealed_.clear();
  if (background_ && file_size_ - flush_asked_at_ >= background_flush_every) {
    background_->request();
    flush_asked_at_ = file_size_;
  }
  return {};
}

Result<void> ArchiveFile::write_at(std::uint64_t at, const unsigned char* data, size_t size) {
  while (size > 0) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    place.hEvent = written_.get();
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, chunk, nullptr, &place) && GetLastError() != ERROR_IO_PENDING)
      return fail(last_os_error());
    if (!GetOverlappedResult(file_.get(), &place, &written, TRUE)) return fail(last_os_error());
    at += written;
    data += written;
    size -= written;
  }
  return {};
}

Result<void> ArchiveFile::sync() {
  VKT_TRY(write_buffer(true));
  if (!FlushFileBuffers(file_.get())) return fail(last_os_error());
  return {};
}

Result<void> ArchiveFile::set_scratch(bool scratch) {
  if (scratch_ == scratch) return {};
  if (!file_) return fail("the archive file is closed");
  const HANDLE file = file_.get();
  if (scratch) {
    (void)platform::set_hidden(file, true);  // the deletion is what counts
    VKT_TRY(platform::set_discard_on_close(file, true));
  } else {
    // First: a file renamed while still marked would go when closed.
    VKT_TRY(platform::set_discard_on_close(file, false));
    if (auto shown = platform::set_hidden(file, false); !shown) {
      (void)platform::set_discard_on_close(file, true);
      return shown;
    }
  }
  scratch_ = scratch;
  return {};
}

Result<void> ArchiveFile::keep() { return set_scratch(false); }

Result<void> ArchiveFile::rename(const std::filesystem::path& to, bool replace) {
  if (!file_) return fail("the archive file is closed");
  const bool was_scratch = scratch_;
  // A file that is not published goes when closed, as before, under whichever name it has.
  const auto undo = [&](Error error) {
    if (was_scratch) (void)set_scratch(true);
    return error;
  };
  VKT_TRY(set_scratch(false));
  if (auto renamed = platform::rename_open_file(file_.get(), to, replace); !renamed)
    return fail(undo(std::move(renamed).error()));
  // The rename itself on disk, as MoveFileExW's write-through does: after a power cut the file
  // must not be back under its scratch name, which the next run deletes.
  if (!FlushFileBuffers(file_.get())) return fail(undo(last_os_error()));
  path_ = to;
  return {};
}

void ArchiveFile::close() {
  background_.reset();
  file_.reset();
}

}  // namespace vkt::zip
