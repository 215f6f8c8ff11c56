// Deleting a tree by handle: links are removed as links or left, never followed, also when one
// takes a folder's place after the listing; refusals are retried with growing waits and what is
// left is named; a marked folder is removed only with its marker, which goes last.
#include "platform/tree_removal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf.h"
#include "support/file_tree.h"
#include "support/import_patch.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

using std::chrono::milliseconds;
using Tree = std::map<std::string, std::string>;

// Waits that are recorded instead of slept, and may do something at a given wait.
struct RecordedWaits {
  std::vector<milliseconds> waits;
  std::function<void(size_t count)> on_wait = [](size_t) {};
  RemovalOptions options(RemovalOptions base = {}) {
    base.wait = [this](milliseconds wait) {
      waits.push_back(wait);
      on_wait(waits.size());
    };
    return base;
  }
};

// What lies below a folder, by relative path (a held file cannot be read).
std::vector<std::string> names_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, content] : test::tree(folder)) names.push_back(name);
  return names;
}

// A link that cannot be removed (Wine opens every Unix link as what it points to) must be named
// in the error; where it could be removed (Windows) it is gone. Either way it was never entered.
void expect_link_removed_or_named(const fs::path& link, const Result<void>& removed) {
  if (!platform::exists(link)) return;
  ASSERT_FALSE(removed) << path_text(link) << " is still there";
  EXPECT_NE(removed.error().text.find("left behind: " + path_text(link)), std::string::npos) << removed.error().text;
}

// The path and flags of every open (through the import). Wine opens every Unix link as what it
// points to whatever the flags, so only they show whether Windows would open a link as itself.
struct Opens {
  static std::vector<std::pair<std::wstring, DWORD>>& made() {
    static std::vector<std::pair<std::wstring, DWORD>> opens;
    return opens;
  }
  static HANDLE WINAPI create_file(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                   DWORD disposition, DWORD flags, HANDLE template_file) {
    made().emplace_back(name, flags);
    return test::system_function<decltype(CreateFileW)>("CreateFileW")(name, access, share, security, disposition, flags, template_file);
  }
};

TEST(RemoveTree, ALinkIsNeverFollowedWhereverItIsAndWhatItPointsTo) {
  // Wine shows a Unix link as a reparse point only where it points to a folder.
  struct Case {
    const wchar_t* name;
    bool link_is_root;
    Tree target;  // the folder the link points to
  };
  const std::vector<Case> cases = {
      {L"a link inside to a folder with a file", false, {{"keep.txt", "kept"}}},
      // An empty target is what Wine's own deletion calls remove through a Unix link.
      {L"a link inside to an empty folder", false, {}},
      {L"the tree itself a link to a folder with a file", true, {{"keep.txt", "kept"}}},
      {L"the tree itself a link to an empty folder", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(path_text(c.name));
    test::TempDir dir;
    const fs::path target = dir / L"target", tree_root = dir / L"tree";
    ASSERT_TRUE(platform::create_directories(target));
    for (const auto& [name, content] : c.target) test::write_text(target / to_path(name), content);
    test::write_text(tree_root / L"sub\\copy.txt", "copy");
    const fs::path link = c.link_is_root ? dir / L"link" : tree_root / L"sub\\link";
    ASSERT_TRUE(test::make_unix_symlink(link, target));

    std::vector<fs::path> listed;
    Opens::made().clear();
    const auto removed = [&] {
      const test::ImportPatch opens("CreateFileW", reinterpret_cast<void*>(&Opens::create_file));
      EXPECT_TRUE(opens.patched());
      return remove_tree(c.link_is_root ? link : tree_root,
                         {.patience = milliseconds(0), .listed = [&](const fs::path& f) { listed.push_back(f); }});
    }();
    expect_link_removed_or_named(link, removed);
    // Every open, of the link and of everything else, takes a link as itself.
    EXPECT_FALSE(Opens::made().empty());
    for (const auto& [name, flags] : Opens::made())
      EXPECT_TRUE(flags & FILE_FLAG_OPEN_REPARSE_POINT) << path_text(name) << " opened through a link";
    test::remove_unix_symlink(link);

    EXPECT_TRUE(std::ranges::find(listed, link) == listed.end()) << "listed through the link";
    EXPECT_TRUE(platform::is_directory(target)) << "what the link points to is never touched";
    EXPECT_EQ(test::tree(target), c.target);
    if (!c.link_is_root) {
      EXPECT_FALSE(platform::exists(tree_root / L"sub\\copy.txt")) << "all but the link removed";
    }
  }
}

// A folder that another program replaces with a link after the folder above it was listed:
// the link opens as something else than was listed, so it is not entered; the next attempt
// lists it as the link it is.
TEST(RemoveTree, AFolderSwappedForALinkAfterTheListingIsNeverEntered) {
  test::TempDir dir;
  const fs::path root = dir / L"tree", sub = root / L"sub", outside = dir / L"outside", moved = dir / L"moved";
  test::write_text(sub / L"copy.txt", "copy");
  test::write_text(root / L"other.txt", "other");
  test::write_text(outside / L"keep.txt", "kept");

  RecordedWaits waits;
  std::vector<fs::path> listed;
  bool swapped = false;
  auto options = waits.options({.listed = [&](const fs::path& folder) {
    listed.push_back(folder);
    if (folder != root || swapped) return;
    swapped = true;
    ASSERT_TRUE(MoveFileW(sub.c_str(), moved.c_str()));
    ASSERT_TRUE(test::make_unix_symlink(sub, outside));
  }});
  const auto removed = remove_tree(root, options);
  ASSERT_TRUE(swapped);
  expect_link_removed_or_named(sub, removed);
  test::remove_unix_symlink(sub);

  EXPECT_EQ(test::tree(outside), (Tree{{"keep.txt", "kept"}})) << "nothing outside is deleted";
  EXPECT_EQ(test::tree(moved), (Tree{{"copy.txt", "copy"}}));
  EXPECT_TRUE(std::ranges::find(listed, sub) == listed.end()) << "entered through the link";
  EXPECT_FALSE(platform::exists(root / L"other.txt"));
}

TEST(RemoveTree, RetriesWithGrowingWaitsThenNamesWhatWasLeftAndRemovesTheRest) {
  test::TempDir dir;
  const fs::path root = dir / L"tree";
  test::write_text(root / L"a\\one.txt", "1");
  test::write_text(root / L"a\\held.bin", "h");
  test::write_text(root / L"b\\two.txt", "2");
  test::write_text(root / L"ro.txt", "r");
  ASSERT_TRUE(SetFileAttributesW((root / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  const auto held = test::lock_file(root / L"a\\held.bin");
  ASSERT_TRUE(held);

  RecordedWaits waits;
  const auto removed = remove_tree(root, waits.options({.patience = milliseconds(3000)}));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().os_code, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(removed.error().text.starts_with("cannot remove " + path_text(root) + " in full; left behind: " +
                                              path_text(root / L"a\\held.bin") + ": "))
      << removed.error().text;
  EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
  EXPECT_EQ(names_below(root), (std::vector<std::string>{"a", "a\\held.bin"})) << "the rest removed";

  ASSERT_GE(waits.waits.size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(waits.waits)) << "waits grow";
  EXPECT_LT(waits.waits.front(), waits.waits.back());
  milliseconds total{0};
  for (const auto wait : waits.waits) total += wait;
  EXPECT_GE(total, milliseconds(3000)) << "retried for as long as it may";
  EXPECT_LT(total - waits.waits.back(), milliseconds(3000)) << "and no longer";
}

TEST(RemoveTree, SucceedsOnceTheHolderLetsGo) {
  test::TempDir dir;
  const fs::path root = dir / L"tree";
  test::write_text(root / L"held.bin", "h");
  test::write_text(root / L"sub\\copy.txt", "c");
  auto held = test::lock_file(root / L"held.bin");
  ASSERT_TRUE(held);
  RecordedWaits waits;
  waits.on_wait = [&](size_t count) {
    if (count == 2) held.reset();
  };
  const auto removed = remove_tree(root, waits.options());
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_FALSE(platform::exists(root));
  EXPECT_EQ(waits.waits.size(), 2u) << "no waiting once it could go";
}

// A folder marked as someone's is removed only when its marker exists and can be deleted now;
// the marker is deleted last, so a removal that fails leaves the folder marked.
TEST(RemoveTree, AMarkedFolderGoesOnlyWithItsMarkerAndKeepsItWhenPartsAreLeft) {
  test::TempDir dir;
  const std::wstring marker = L".owner";
  struct Case {
    const wchar_t* name;
    std::function<void(const fs::path& folder)> plant;
  };
  std::vector<unique_hfile> holders;
  const std::vector<Case> not_removed = {
      {L"no marker", [](const fs::path&) {}},
      {L"a marker its owner holds",
       [&](const fs::path& folder) {
         test::write_text(folder / marker, "");
         holders.emplace_back(CreateFileW((folder / marker).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
         ASSERT_TRUE(holders.back());
       }},
      {L"a folder of the marker's name", [&](const fs::path& folder) { test::write_text(folder / marker / L"x", ""); }},
  };
  for (const auto& c : not_removed) {
    SCOPED_TRACE(path_text(c.name));
    const fs::path folder = dir / c.name;
    test::write_text(folder / L"content.txt", "theirs");
    c.plant(folder);
    RecordedWaits waits;
    EXPECT_FALSE(remove_tree(folder, waits.options({.marker = marker})));
    EXPECT_EQ(test::read_text(folder / L"content.txt"), "theirs") << "nothing removed";
    EXPECT_TRUE(waits.waits.empty()) << "left at once";
  }
  holders.clear();

  const fs::path ours = dir / L"ours";
  test::write_text(ours / marker, "");
  test::write_text(ours / L"copy.txt", "c");
  test::write_text(ours / L"held.bin", "h");
  {
    const auto held = test::lock_file(ours / L"held.bin");
    ASSERT_TRUE(held);
    RecordedWaits waits;
    EXPECT_FALSE(remove_tree(ours, waits.options({.patience = milliseconds(100), .marker = marker})));
    EXPECT_EQ(names_below(ours), (std::vector<std::string>{".owner", "held.bin"})) << "the marker stays with what was left";
  }
  ASSERT_TRUE(remove_tree(ours, {.marker = marker}));
  EXPECT_FALSE(platform::exists(ours));
}

}  // namespace
}  // namespace vkt::platform
