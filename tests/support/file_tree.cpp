/*
 * Turns a folder tree into a map that tests can compare, and makes or removes Linux symbolic links
 * by running ln and rm. The runs' results are ignored, so both link functions instead watch the
 * link's attributes for up to five seconds.
 */
#include "support/file_tree.h"

#include <windows.h>

#include "platform/process.h"
#include "platform/utf.h"
#include "platform/walker.h"
#include "support/test_support.h"

namespace vkt::test {

// The walk's own result is dropped, so a walk that fails shows only as missing entries.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  (void)platform::walk(folder, {}, [&](const platform::WalkEntry& walked) -> Result<platform::WalkAction> {
    // For folder C:\t, the file C:\t\a\b.txt gets the key "a\b.txt".
    const std::string name = platform::path_text(walked.entry.path.lexically_relative(folder));
    entries[name] = walked.entry.is_directory() ? "<folder>" : read_text(walked.entry.path);
    return platform::WalkAction::descend;
  });
  return entries;
}


bool make_unix_symlink(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::string unix_link = unix_path(link), unix_target = unix_path(target);
  if (unix_link.empty() || unix_target.empty()) return false;
  // Wine starts Linux programs as well as Windows ones, but gives no process handle for them:
  // the result of the run says nothing, the link itself does.
  (void)platform::run_process(L"Z:\\bin\\ln", {"-s", unix_target, unix_link}, std::chrono::seconds(60));
  if (!wait_until([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; },
                  std::chrono::seconds(5)))
    return false;
  // Existing is not enough: an ordinary file already at that path also ends the wait, but lacks
  // this attribute and gives false.
  return GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT;
}

void remove_unix_symlink(const std::filesystem::path& link) {
  const std::string unix_link = unix_path(link);
  // Without a Unix path there is nothing to hand to rm, and the entry is left as it is.
  if (unix_link.empty()) return;
  (void)platform::run_process(L"Z:\\bin\\rm", {"-f", unix_link}, std::chrono::seconds(60));
  (void)wait_until([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; },
                   std::chrono::seconds(5));
}

}  // namespace vkt::test
