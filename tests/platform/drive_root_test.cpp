// Listing the root of an empty drive. Windows lists no "." or ".." at a drive's root, and Wine
// does the same, so FindFirstFileExW finds nothing there at all and answers "file not found": for
// a folder that exists that is an empty list, not an error (a save location or an output folder
// may be the root of a fresh drive).
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

using namespace std::chrono_literals;


// A drive letter for a folder, for as long as this lives. Wine's drives are the links in the
// prefix's "dosdevices" folder, where drive C is "c:".
class ScopedDrive {
 public:
  explicit ScopedDrive(const std::filesystem::path& folder) {
    std::string drive_c = test::unix_path(L"C:\\");
    const std::string target = test::unix_path(folder);
    while (drive_c.ends_with('/')) drive_c.pop_back();
    if (target.empty() || !drive_c.ends_with("/c:")) return;
    const DWORD taken = GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D'; --letter) {
      if (taken & (1u << (letter - L'A'))) continue;
      const std::string link = drive_c.substr(0, drive_c.size() - 2) + static_cast<char>(letter - L'A' + 'a') + ":";
      // Wine starts Linux programs too; the link itself tells whether it worked.
      (void)run_process(L"Z:\\bin\\ln", {"-s", target, link}, 60s);
      if (test::wait_until([&] { return GetFileAttributesW(root(letter).c_str()) != INVALID_FILE_ATTRIBUTES; })) {
        link_ = link;
        letter_ = letter;
      }
      return;
    }
  }
  ScopedDrive(const ScopedDrive&) = delete;
  ScopedDrive& operator=(const ScopedDrive&) = delete;
  ~ScopedDrive() {
    if (!letter_) return;
    (void)run_process(L"Z:\\bin\\rm", {"-f", link_}, 60s);
    (void)test::wait_until([&] { return GetFileAttributesW(root(*letter_).c_str()) == INVALID_FILE_ATTRIBUTES; });
  }

  // "X:\", or nothing when no drive could be made.
  std::optional<std::filesystem::path> root() const {
    if (!letter_) return std::nullopt;
    return root(*letter_);
  }

 private:
  static std::filesystem::path root(wchar_t letter) { return std::wstring{letter, L':', L'\\'}; }
  std::string link_;
  std::optional<wchar_t> letter_;
};

TEST(ListDirectory, TheRootOfAnEmptyDriveListsNothing) {
  test::TempDir dir;
  ASSERT_TRUE(platform::create_directories(dir / L"drive"));
  const ScopedDrive drive(dir / L"drive");
  ASSERT_TRUE(drive.root()) << "no drive letter could be made for " << dir.path().string();
  ASSERT_TRUE(platform::is_directory(*drive.root()));

  auto empty = list_directory(*drive.root());
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->empty());

  // The same root with a file in it lists that file and nothing else.
  test::write_text(dir / L"drive" / L"only.txt", "x");
  auto one = list_directory(*drive.root());
  ASSERT_TRUE(one) << one.error().text;
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().name, L"only.txt");

  // A folder that does not exist is still an error.
  auto missing = list_directory(*drive.root() / L"absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.ends_with("(os error 3)")) << missing.error().text;
}

}  // namespace
}  // namespace vkt::platform
