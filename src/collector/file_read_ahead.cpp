/*
 * Reads files on worker threads and hands them out in order through a ring of slots. A worker
 * claims the next index under the lock, reads without it, then fills the slot that `next` empties.
 * The counters `claimed_` and `taken_` keep the claims within one ring's length of the reader, so
 * a claimed slot is already empty.
 */
#include "collector/file_read_ahead.h"

#include "platform/acting_user.h"

namespace vkt {

Error became_shorter() { return Error{"the file became shorter while it was packed"}; }

FileReadAhead::FileReadAhead(std::size_t count, std::function<std::filesystem::path(std::size_t)> path,
                             unsigned threads, HANDLE user_token)
    : count_(count), user_token_(user_token), path_(std::move(path)), ready_(files_ahead) {
  for (unsigned i = 0; i < threads && i < count; ++i) threads_.emplace_back([this] { read_ahead(); });
}

FileReadAhead::~FileReadAhead() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  // Workers waiting for room must wake to see the flag, or the join below would never end.
  changed_.notify_all();
  threads_.clear();  // joins
}

FileReadAhead::File FileReadAhead::next() {
  File file;
  {
    std::unique_lock guard(lock_);
    auto& slot = ready_[taken_ % files_ahead];
    changed_.wait(guard, [&] { return slot.has_value(); });
    file = std::move(*slot);
    slot.reset();
    ++taken_;
  }
  changed_.notify_all();
  return file;
}

void FileReadAhead::read_ahead() {
  // For the thread's whole life: the user's files are opened with the user's rights alone.
  const auto acting = platform::ActingAs::begin(user_token_);
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock guard(lock_);
      // With 32 slots and 3 files taken, index 34 may be claimed but 35 waits: its slot, 35 % 32 =
      // 3, still belongs to file 3.
      changed_.wait(guard, [&] { return stopping_ || claimed_ == count_ || claimed_ < taken_ + files_ahead; });
      if (stopping_ || claimed_ == count_) return;
      index = claimed_++;
    }
    File file;
    // Without the user's rights nothing is opened, but each index still gets a result, so `next`
    // does not wait forever.
    if (acting)
      file = read(path_(index));
    else
      file.failure = acting.error();
    {
      const std::lock_guard guard(lock_);
      ready_[index % files_ahead] = std::move(file);
    }
    // Workers and `next` wait on the same condition, so waking just one could pick a worker and
    // leave `next` asleep.
    changed_.notify_all();
  }
}

FileReadAhead::File FileReadAhead::read(const std::filesystem::path& path) {
  File file;
  auto opened = platform::SharedInputFile::open(path, platform::LinkAtPath::open_itself);
  auto size = opened ? opened->size() : Result<std::uint64_t>(fail(opened.error()));
  if (!size) {
    file.failure = std::move(size).error();
    return file;
  }
  file.size = *size;
  if (file.size > whole_up_to) {
    file.opened = std::move(*opened);
    return file;
  }
  // Up to the size it had when opened: one appended to meanwhile gives a consistent part.
  file.content.resize(static_cast<std::size_t>(file.size));
  for (std::size_t done = 0; done < file.content.size();) {
    auto read = opened->read(file.content.data() + done, file.content.size() - done);
    // A read of 0 bytes before the expected size means the file was cut; stopping here also keeps
    // the loop from spinning.
    if (!read || *read == 0) {
      file.failure = read ? became_shorter() : std::move(read).error();
      file.content.clear();
      return file;
    }
    done += *read;
  }
  return file;
}

}  // namespace vkt
