#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/utf.h"
#include "platform/walker.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

TEST(Walker, VisitsDepthFirstAndStopsAtTheDepthLimit) {
  test::TempDir dir;
  test::write_text(dir / L"a\\b\\c\\d\\deep.txt", "");
  test::write_text(dir / L"a\\top.txt", "");
  test::write_text(dir / L"z.txt", "");

  std::vector<std::pair<std::string, size_t>> seen;
  ASSERT_TRUE(walk(dir.path(), {.max_depth = 3}, [&](const WalkEntry& e) -> Result<WalkAction> {
    seen.emplace_back(path_text(e.entry.path.lexically_relative(dir.path())), e.depth);
    return WalkAction::descend;
  }));
  // A folder's content follows the folder itself, before its next sibling.
  const auto a = std::ranges::find(seen, std::pair<std::string, size_t>{"a", 1});
  ASSERT_NE(a, seen.end());
  ASSERT_LE(a + 4, seen.end());
  EXPECT_TRUE(std::all_of(a + 1, a + 4, [](const auto& e) { return e.first.starts_with("a\\"); }));
  std::ranges::sort(seen);
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"a", 1}, {"a\\b", 2}, {"a\\b\\c", 3}, {"a\\top.txt", 2}, {"z.txt", 1}};
  EXPECT_EQ(seen, expected);
}

TEST(Walker, ListingErrorsNameThePath) {
  test::TempDir dir;
  auto walked = walk(dir / L"missing", {}, [](const WalkEntry&) -> Result<WalkAction> { return WalkAction::descend; });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().text.rfind("IO error for operation on " + path_text(dir / L"missing") + ": ", 0), 0u)
      << walked.error().text;
  EXPECT_TRUE(walked.error().text.ends_with("(os error 3)")) << walked.error().text;
}

TEST(RemoveTree, DeletesEverythingIncludingReadOnlyFilesAndReportsHeldFiles) {
  test::TempDir dir;
  test::write_text(dir / L"t\\a\\b.txt", "x");
  test::write_text(dir / L"t\\ro.txt", "x");
  SetFileAttributesW((dir / L"t\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(remove_tree(dir / L"t"));
  EXPECT_FALSE(platform::exists(dir / L"t"));

  test::write_text(dir / L"u\\held.txt", "x");
  unique_hfile held = test::lock_file(dir / L"u\\held.txt");
  auto removed = remove_tree(dir / L"u");
  held.reset();
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
}

TEST(Files, CreateDirectoriesAndExistenceQueries) {
  test::TempDir dir;
  ASSERT_TRUE(platform::create_directories(dir / L"x\\y\\z"));
  ASSERT_TRUE(platform::create_directories(dir / L"x\\y\\z"));  // existing is fine
  EXPECT_TRUE(platform::is_directory(dir / L"x\\y"));
  test::write_text(dir / L"f", "");
  EXPECT_TRUE(platform::is_file(dir / L"f"));
  EXPECT_FALSE(platform::is_file(dir / L"x"));
  EXPECT_FALSE(platform::exists(dir / L"nothing"));
  EXPECT_FALSE(platform::create_directories(dir / L"f\\sub"));
}

}  // namespace
}  // namespace vkt::platform
