// Paths below a trusted folder, checked component by component on the real file system; a Unix
// link stands in for the junction a standard user can make in their own folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/held_path.h"
#include "support/file_tree.h"
#include "support/import_patch.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;

TEST(HeldPath, ALinkAnywhereBelowTheTrustedFolderIsNamedAndNothingIsOpenedThroughIt) {
  test::TempDir dir;
  test::write_text(dir / L"victim\\db\\secret.txt", "secret");
  test::write_text(dir / L"user\\Kelvorne\\Cache\\db\\x", "");
  ASSERT_TRUE(test::make_unix_symlink(dir / L"user\\Linked", dir / L"victim"));
  ASSERT_TRUE(test::make_unix_symlink(dir / L"user\\Kelvorne\\Linked", dir / L"victim"));
  const struct {
    const wchar_t* below;
    const wchar_t* link;  // the component named, or none when the path holds
  } cases[] = {
      {L"Kelvorne\\Cache\\db", nullptr},
      {L"", nullptr},
      {L"Linked", L"user\\Linked"},
      {L"Linked\\db", L"user\\Linked"},
      {L"Kelvorne\\Linked\\db", L"user\\Kelvorne\\Linked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(fs::path(c.below).string()));
    const auto held = HeldPath::open(dir / L"user", c.below);
    if (!c.link) {
      ASSERT_TRUE(held) << held.error().text;
      EXPECT_EQ(held->path(), *c.below ? dir / L"user" / c.below : dir / L"user");
      continue;
    }
    ASSERT_FALSE(held);
    EXPECT_TRUE(is_link_on_the_way(held.error()));
    EXPECT_EQ(held.error().text, (dir / c.link).string() + " is a link");
  }
  // The trusted folder itself is followed: the system named it.
  EXPECT_TRUE(HeldPath::open(dir / L"user\\Linked", L"db"));
  test::remove_unix_symlink(dir / L"user\\Linked");
  test::remove_unix_symlink(dir / L"user\\Kelvorne\\Linked");
  EXPECT_EQ(test::tree(dir / L"victim").size(), 2u);
}

// Windows refuses to rename or delete a folder while a handle without FILE_SHARE_DELETE is open
// on it (Wine does not enforce that for folders): every folder on the way is held so, and every
// one below the trusted folder is opened as itself, never through a link.
struct Opens {
  struct Open {
    std::wstring path;
    DWORD share, flags;
  };
  static std::vector<Open>& made() {
    static std::vector<Open> opens;
    return opens;
  }
  static HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
    made().push_back({path, share, flags});
    const auto original = reinterpret_cast<decltype(&CreateFileW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW")));
    return original(path, access, share, security, disposition, flags, model);
  }
};

TEST(HeldPath, EveryFolderIsHeldAgainstRenamingAndOpenedAsItself) {
  test::TempDir dir;
  test::write_text(dir / L"user\\Kelvorne\\Cache\\db\\x", "");
  Opens::made().clear();
  {
    const test::ImportPatch patch("CreateFileW", reinterpret_cast<void*>(&Opens::create_file));
    ASSERT_TRUE(patch.patched());
    ASSERT_TRUE(HeldPath::open(dir / L"user", L"Kelvorne\\Cache"));
  }
  ASSERT_EQ(Opens::made().size(), 3u);
  for (size_t i = 0; i < Opens::made().size(); ++i) {
    const auto& open = Opens::made()[i];
    SCOPED_TRACE(testing::PrintToString(fs::path(open.path).string()));
    EXPECT_EQ(open.share & FILE_SHARE_DELETE, 0u) << "held against renaming";
    EXPECT_NE(open.flags & FILE_FLAG_BACKUP_SEMANTICS, 0u);
    EXPECT_EQ((open.flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0, i > 0) << "the trusted folder alone is followed";
  }
}

TEST(HeldPath, AMissingFolderIsTheSystemsErrorAndAFileIsNoFolder) {
  test::TempDir dir;
  test::write_text(dir / L"user\\Kelvorne\\x", "");
  const auto missing = HeldPath::open(dir / L"user", L"Kelvorne\\db");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(is_link_on_the_way(missing.error()));
  EXPECT_THAT(missing.error().os_code, testing::AnyOf(ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND));
  const auto file = HeldPath::open(dir / L"user", L"Kelvorne\\x");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().os_code, static_cast<unsigned long>(ERROR_DIRECTORY));
}

}  // namespace
}  // namespace vkt::platform
