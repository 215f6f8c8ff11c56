// The run's staging folder: always made new, owned while its run lives, removed on every path;
// what earlier runs left without an owner is removed, what a living run owns is not.
#include "collector/staging_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/utf.h"
#include "support/file_tree.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

TEST(StagingFolder, TakesTheFirstFreeNameAndIsRemovedWithEverythingInIt) {
  test::TempDir temp;
  ASSERT_TRUE(platform::create_directories(temp / L"VKT_logs_77"));
  test::write_text(temp / L"VKT_logs_77_2", "a file of that name");
  std::optional<StagingFolder> folder;
  {
    auto created = StagingFolder::create(temp.path(), 77, platform::FolderAccess::inherited);
    ASSERT_TRUE(created) << created.error().text;
    folder.emplace(std::move(*created));
  }
  EXPECT_EQ(folder->path(), temp / L"VKT_logs_77_3");
  EXPECT_TRUE(platform::exists(folder->path() / staging_owner_file));
  test::write_text(folder->path() / L"AppData_Kelvorne\\copy.txt", "copy");

  auto second = StagingFolder::create(temp.path(), 77, platform::FolderAccess::inherited);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path(), temp / L"VKT_logs_77_4") << "a living run's folder is never shared";
  const fs::path second_path = second->path();
  { const StagingFolder gone = std::move(*second); }
  EXPECT_FALSE(platform::exists(second_path)) << "removed when it goes out of scope";

  ASSERT_TRUE(folder->remove());
  EXPECT_FALSE(platform::exists(folder->path()));
  EXPECT_TRUE(platform::is_directory(temp / L"VKT_logs_77")) << "not its own: left alone";
}

TEST(StagingFolder, ARemovalThatFailsIsReportedAndLeavesTheFolderToTheNextRun) {
  test::TempDir temp;
  auto folder = StagingFolder::create(temp.path(), 5, platform::FolderAccess::inherited);
  ASSERT_TRUE(folder);
  test::write_text(folder->path() / L"held.bin", "x");
  {
    const auto held = test::lock_file(folder->path() / L"held.bin");
    ASSERT_TRUE(held);
    const auto removed = folder->remove();
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
  }
  EXPECT_EQ(remove_orphaned_staging_folders(temp.path()), std::vector<fs::path>{folder->path()})
      << "no longer owned once its run gave it up";
  EXPECT_FALSE(platform::exists(folder->path()));
}

// Removed on a thread of its own: gone once `removed` answers, or once the object goes (which
// waits for the thread), even after it moved; a failure is reported like a removal in place,
// and the folder is left to the next run.
TEST(StagingFolder, ARemovalInTheBackgroundEndsBeforeItsOutcomeOrItsOwnerGoes) {
  test::TempDir temp;
  const auto staged = [](const StagingFolder& folder) {
    for (int i = 0; i < 200; ++i)
      test::write_text(folder.path() / L"AppData_Kelvorne" / std::to_wstring(i % 7) / (std::to_wstring(i) + L".txt"),
                       "copy");
  };
  auto waited = StagingFolder::create(temp.path(), 8, platform::FolderAccess::inherited);
  ASSERT_TRUE(waited);
  staged(*waited);
  waited->remove_in_background();
  ASSERT_TRUE(waited->removed());
  EXPECT_FALSE(platform::exists(waited->path()));
  EXPECT_TRUE(waited->removed()) << "asked again: nothing more to wait for";

  fs::path dropped_path;
  {
    auto dropped = StagingFolder::create(temp.path(), 9, platform::FolderAccess::inherited);
    ASSERT_TRUE(dropped);
    dropped_path = dropped->path();
    staged(*dropped);
    dropped->remove_in_background();
    const StagingFolder moved = std::move(*dropped);
  }
  EXPECT_FALSE(platform::exists(dropped_path));

  auto failing = StagingFolder::create(temp.path(), 10, platform::FolderAccess::inherited);
  ASSERT_TRUE(failing);
  test::write_text(failing->path() / L"held.bin", "x");
  {
    const auto held = test::lock_file(failing->path() / L"held.bin");
    ASSERT_TRUE(held);
    failing->remove_in_background();
    const auto removed = failing->removed();
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
  }
  EXPECT_EQ(remove_orphaned_staging_folders(temp.path()), std::vector<fs::path>{failing->path()});
}

TEST(OrphanedStagingFolders, OnlyFoldersNobodyOwnsAreRemovedAndLinksOnlyAsLinks) {
  test::TempDir temp;
  const fs::path orphan = temp / L"VKT_logs_1", elsewhere = temp / L"elsewhere";
  test::write_text(orphan / L"AppData_Kelvorne\\copy.txt", "copy");
  test::write_text(elsewhere / L"keep.txt", "not a staging folder's");
  test::write_text(temp / L"VKT_logs_2.txt", "a file, not a folder");
  ASSERT_TRUE(platform::create_directories(temp / L"unrelated"));
  auto living = StagingFolder::create(temp.path(), 3, platform::FolderAccess::inherited);
  ASSERT_TRUE(living);
  test::write_text(living->path() / L"report.txt", "being written");
  ASSERT_TRUE(test::make_unix_symlink(temp / L"VKT_logs_4", elsewhere));

  auto removed = remove_orphaned_staging_folders(temp.path());
  test::remove_unix_symlink(temp / L"VKT_logs_4");
  std::ranges::sort(removed);
  EXPECT_EQ(removed.front(), orphan);
  EXPECT_FALSE(platform::exists(orphan));
  EXPECT_EQ(test::read_text(living->path() / L"report.txt"), "being written");
  EXPECT_EQ(test::read_text(elsewhere / L"keep.txt"), "not a staging folder's") << "never removed through a link";
  EXPECT_TRUE(platform::exists(temp / L"VKT_logs_2.txt"));
  EXPECT_TRUE(platform::exists(temp / L"unrelated"));
}

}  // namespace
}  // namespace vkt
