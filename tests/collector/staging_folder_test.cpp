// The run's staging folder: always made new, owned while its run lives, removed on every path;
// what earlier runs left is removed, what a living run owns or no run made is not.
#include "collector/staging_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/utf.h"
#include "support/file_tree.h"
#include "support/folder_creations.h"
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

// A file held without delete sharing for the whole removal: after the retries the removal fails
// naming it, everything else is gone, and the owner file stays, so that the next run's sweep
// removes the folder once the holder has let go.
TEST(StagingFolder, ARemovalThatFailsIsReportedAndLeavesTheFolderToTheNextRun) {
  test::TempDir temp;
  auto folder = StagingFolder::create(temp.path(), 5, platform::FolderAccess::inherited);
  ASSERT_TRUE(folder);
  test::write_text(folder->path() / L"held.bin", "x");
  test::write_text(folder->path() / L"AppData_Kelvorne\\copy.txt", "copy");
  test::write_text(folder->path() / L"report.txt", "report");
  {
    const auto held = test::lock_file(folder->path() / L"held.bin");
    ASSERT_TRUE(held);
    const auto removed = folder->remove();
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().text.find("left behind: " + platform::path_text(folder->path() / L"held.bin") + ": "),
              std::string::npos)
        << removed.error().text;
    EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
    EXPECT_FALSE(platform::exists(folder->path() / L"AppData_Kelvorne")) << "what could be removed is gone";
    EXPECT_FALSE(platform::exists(folder->path() / L"report.txt"));
    EXPECT_TRUE(platform::exists(folder->path() / staging_owner_file)) << "marked for the next run";
    EXPECT_TRUE(remove_orphaned_staging_folders(temp.path()).empty()) << "not while the file is held";
  }
  EXPECT_EQ(remove_orphaned_staging_folders(temp.path()), std::vector<fs::path>{folder->path()})
      << "no longer owned once its run gave it up";
  EXPECT_FALSE(platform::exists(folder->path()));
}

TEST(StagingFolder, ARemovalWaitsForAHolderThatLetsGoWithinASecond) {
  test::TempDir temp;
  auto folder = StagingFolder::create(temp.path(), 6, platform::FolderAccess::inherited);
  ASSERT_TRUE(folder);
  test::write_text(folder->path() / L"held.bin", "x");
  auto held = test::lock_file(folder->path() / L"held.bin");
  ASSERT_TRUE(held);
  std::jthread holder([&held] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    held.reset();
  });
  const auto removed = folder->remove();
  ASSERT_TRUE(removed) << removed.error().text;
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

// Only folders that carry a run's owner file which no living run holds; links of the name only
// as links; a folder of the name that some other program made stays with all it holds.
TEST(OrphanedStagingFolders, OnlyFoldersNobodyOwnsAreRemovedAndLinksOnlyAsLinks) {
  test::TempDir temp;
  const fs::path orphan = temp / L"VKT_logs_1", elsewhere = temp / L"elsewhere", link = temp / L"VKT_logs_4",
                 unmarked = temp / L"VKT_logs_5";
  test::write_text(orphan / L"AppData_Kelvorne\\copy.txt", "copy");
  test::write_text(orphan / staging_owner_file, "");  // as a run that was killed leaves it
  test::write_text(unmarked / L"theirs.txt", "not a run's");
  test::write_text(elsewhere / L"keep.txt", "not a staging folder's");
  test::write_text(temp / L"VKT_logs_2.txt", "a file, not a folder");
  ASSERT_TRUE(platform::create_directories(temp / L"unrelated"));
  auto living = StagingFolder::create(temp.path(), 3, platform::FolderAccess::inherited);
  ASSERT_TRUE(living);
  test::write_text(living->path() / L"report.txt", "being written");
  ASSERT_TRUE(test::make_unix_symlink(link, elsewhere));

  auto removed = remove_orphaned_staging_folders(temp.path());
  // Wine cannot remove a Unix link as a link; where the system can, it is gone and reported.
  const bool link_removed = !platform::exists(link);
  test::remove_unix_symlink(link);
  std::ranges::sort(removed);
  ASSERT_EQ(removed.size(), link_removed ? 2u : 1u);
  EXPECT_EQ(removed.front(), orphan);
  if (link_removed) {
    EXPECT_EQ(removed.back(), link);
  }
  EXPECT_FALSE(platform::exists(orphan));
  EXPECT_EQ(test::read_text(living->path() / L"report.txt"), "being written");
  EXPECT_EQ(test::read_text(elsewhere / L"keep.txt"), "not a staging folder's") << "never removed through a link";
  EXPECT_EQ(test::read_text(unmarked / L"theirs.txt"), "not a run's") << "not a run's folder: left alone";
  EXPECT_TRUE(platform::exists(temp / L"VKT_logs_2.txt"));
  EXPECT_TRUE(platform::exists(temp / L"unrelated"));
}

// Checked where the folder is created: Wine keeps only part of a folder's access list.
TEST(StagingFolder, AnElevatedRunsFolderIsCreatedForAdministratorsAndSystemOnly) {
  test::TempDir temp;
  const test::FolderCreations creations;
  ASSERT_TRUE(creations.patched()) << "nothing asks CreateDirectoryW";
  {
    auto elevated = StagingFolder::create(temp.path(), 11, platform::FolderAccess::administrators_only);
    ASSERT_TRUE(elevated) << elevated.error().text;
    auto plain = StagingFolder::create(temp.path(), 12, platform::FolderAccess::inherited);
    ASSERT_TRUE(plain) << plain.error().text;
  }
  const auto created = creations.created();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(created[0].path.ends_with(L"\\VKT_logs_11")) << platform::path_text(created[0].path);
  EXPECT_EQ(created[0].descriptor, L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)")
      << "owned by the Administrators group, open to it and SYSTEM only, nothing inherited";
  EXPECT_TRUE(created[1].path.ends_with(L"\\VKT_logs_12"));
  EXPECT_EQ(created[1].descriptor, L"") << "an unelevated run's folder inherits";
}

}  // namespace
}  // namespace vkt
