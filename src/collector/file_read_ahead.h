#pragma once
// The profile's files opened and read ahead of the packing, on threads of their own. Under Wine
// every open and close is a round trip to its server and a path lookup of its own: tens of
// thousands of small files spent most of the packing waiting for them, one at a time, while the
// processor idled. Files come back in their order: a small one whole, a larger one opened for
// the packing to stream, either with the error that leaves it out. Only a few files are held
// ahead at a time, so memory stays small whatever the profile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/error.h"
#include "platform/shared_input_file.h"
#include "platform/slim_lock.h"

namespace vkt {

// Why a file that ended before the size it had when opened is left out.
Error became_shorter();

class FileReadAhead {
 public:
  // Read whole ahead up to this size; larger files are only opened.
  static constexpr std::uint64_t whole_up_to = 256 * 1024;
  static constexpr std::size_t files_ahead = 32;

  struct File {
    std::uint64_t size = 0;                          // when it was opened
    std::vector<unsigned char> content;              // a small file, whole
    std::optional<platform::SharedInputFile> opened;  // a larger one, from its start
    std::optional<Error> failure;                    // why it cannot be packed
  };

  static constexpr unsigned default_threads = 2;

  // The files are `path(0)` to `path(count - 1)`; `path` is called on the threads, which open
  // the files as the user of `user_token` (kept open while this lives), or as the program
  // without one. A link at a file's place is opened as itself, never what it points to.
  FileReadAhead(std::size_t count, std::function<std::filesystem::path(std::size_t)> path,
                unsigned threads = default_threads, HANDLE user_token = nullptr);
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;
  // Stops the threads after the file each is reading; what was read ahead is closed.
  ~FileReadAhead();

  // The next file, in order, waiting for it if it is not read yet. At most `count` times.
  File next();

 private:
  void read_ahead();
  static File read(const std::filesystem::path& path);

  const std::size_t count_;
  const HANDLE user_token_;
  const std::function<std::filesystem::path(std::size_t)> path_;
  platform::SlimMutex lock_;
  platform::SlimCondition changed_;
  std::vector<std::optional<File>> ready_;  // by index modulo files_ahead
  std::size_t claimed_ = 0, taken_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined first, while the rest is still alive
};

}  // namespace vkt
