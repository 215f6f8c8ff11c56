#pragma once
// Stands in for antivirus, the search indexer or a sync client on a real desktop: it opens every
// new file below its folders whose name it wants, as soon as it can (for a file shared with
// reading, while its writer still has it), sharing reading and writing but not deletion, and
// holds it for a while. Under Wine nothing else opens a run's files; this shows every step that
// needs to reopen, rename or delete one of its own.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_handle.h"

namespace vkt::test {

class FileHolder {
 public:
  using Wanted = std::function<bool(const std::filesystem::path& file)>;
  // Looks about every two milliseconds; each file is held for `hold` from when it was opened,
  // or until the holder goes.
  FileHolder(std::vector<std::filesystem::path> folders, Wanted wanted, std::chrono::milliseconds hold);
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  // Lets go of everything.
  ~FileHolder();

  // Every file it has opened so far.
  std::vector<std::filesystem::path> held() const;

 private:
  struct Held {
    std::filesystem::path path;
    platform::unique_hfile handle;  // empty once let go
    std::chrono::steady_clock::time_point until;
  };
  void run();
  void look_in(const std::filesystem::path& folder);

  std::vector<std::filesystem::path> folders_;
  Wanted wanted_;
  std::chrono::milliseconds hold_;
  mutable std::mutex lock_;
  std::vector<Held> files_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // last: started once the rest is ready
};

}  // namespace vkt::test
