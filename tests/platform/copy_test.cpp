#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/unique_handle.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

// A plain copy that Windows refuses the way it refuses CopyFileExW of a file another program
// writes: Wine's CopyFileExW shares writing itself and never does.
FileCopy refused_with(unsigned long code) {
  return [code](const fs::path&, const fs::path&) -> Result<void> { return std::unexpected(os_error(code)); };
}

struct HeldCopyCase {
  const char* name;
  unsigned long refusal;  // 0: the real plain copy
  bool falls_back;
};

class CopyFileHeldOpen : public ::testing::TestWithParam<HeldCopyCase> {};

TEST_P(CopyFileHeldOpen, FallsBackToASharedReadOnlyForSharingAndLockRefusals) {
  test::TempDir dir;
  // Larger than one read, so the stream goes round more than once.
  std::string content;
  for (int i = 0; content.size() < 700 * 1024; ++i) content += "line " + std::to_string(i) + "\n";
  test::write_text(dir / L"service.log", content);
  test::write_text(dir / L"copy.log", std::string(900 * 1024, 'x'));  // replaced, not appended to
  // The writer of the log keeps it open and lets others read, write and delete.
  const unique_hfile writer = test::hold_open_for_writing(dir / L"service.log");
  ASSERT_TRUE(writer);

  const auto& c = GetParam();
  const FileCopy plain = c.refusal ? refused_with(c.refusal) : FileCopy{};
  auto copied = copy_file_held_open(dir / L"service.log", dir / L"copy.log", plain);
  if (c.falls_back || c.refusal == 0) {
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(test::read_text(dir / L"copy.log"), content);
  } else {
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().os_code, c.refusal);
    EXPECT_EQ(test::read_text(dir / L"copy.log"), std::string(900 * 1024, 'x')) << "no second attempt";
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, CopyFileHeldOpen,
                         ::testing::Values(HeldCopyCase{"plain", 0, false},
                                           HeldCopyCase{"sharing_violation", ERROR_SHARING_VIOLATION, true},
                                           HeldCopyCase{"lock_violation", ERROR_LOCK_VIOLATION, true},
                                           HeldCopyCase{"access_denied", ERROR_ACCESS_DENIED, false},
                                           HeldCopyCase{"disk_full", ERROR_DISK_FULL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy tries a new file first; an existing one is replaced all the same, and a missing
// source is reported as such, not as the target's existence.
TEST(CopyFile, NewAndExistingTargetsAndAMissingSource) {
  test::TempDir dir;
  test::write_text(dir / L"source.txt", "source bytes");
  test::write_text(dir / L"existing.txt", std::string(5000, 'x'));
  for (const wchar_t* target : {L"new.txt", L"existing.txt"}) {
    const auto copied = platform::copy_file(dir / L"source.txt", dir / target);
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(test::read_text(dir / target), "source bytes");
  }
  const auto missing = platform::copy_file(dir / L"missing.txt", dir / L"existing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(test::read_text(dir / L"existing.txt"), "source bytes") << "left as it was";
}

TEST(CopyFileHeldOpen, AFileHeldWithoutAnySharingFailsBothWaysWithTheSharingError) {
  test::TempDir dir;
  test::write_text(dir / L"held.bin", "secret");
  unique_hfile holder = test::lock_file(dir / L"held.bin");
  ASSERT_TRUE(holder);
  auto copied = copy_file_held_open(dir / L"held.bin", dir / L"copy.bin", refused_with(ERROR_SHARING_VIOLATION));
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().os_code, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(copied.error().text.ends_with("(os error 32)")) << copied.error().text;
  EXPECT_FALSE(platform::exists(dir / L"copy.bin"));
}

}  // namespace
}  // namespace vkt::platform
