#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/utf.h"
#include "platform/win32_path.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

struct Conversion {
  const wchar_t* path;
  const wchar_t* expected;
  friend void PrintTo(const Conversion& c, std::ostream* os) { *os << to_utf8(c.path); }
};

class Win32PathConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(Win32PathConversion, GivesTheExtendedLengthForm) {
  EXPECT_EQ(win32_path(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Win32PathConversion,
    ::testing::Values(Conversion{LR"(C:\Users\a\file.txt)", LR"(\\?\C:\Users\a\file.txt)"},
                      Conversion{LR"(d:\data)", LR"(\\?\d:\data)"},
                      Conversion{LR"(C:\)", LR"(\\?\C:\)"},
                      Conversion{LR"(\\server\share\logs\x.log)", LR"(\\?\UNC\server\share\logs\x.log)"},
                      Conversion{LR"(\\server\share\a\..\..\b)", LR"(\\?\UNC\server\share\b)"},
                      Conversion{LR"(\\?\C:\a\..\b)", LR"(\\?\C:\a\..\b)"},
                      Conversion{LR"(\\?\UNC\server\share\x)", LR"(\\?\UNC\server\share\x)"},
                      Conversion{LR"(\\.\pipe\name)", LR"(\\.\pipe\name)"},
                      Conversion{L"C:/Users/a/file.txt", LR"(\\?\C:\Users\a\file.txt)"},
                      Conversion{L"//server/share/x", LR"(\\?\UNC\server\share\x)"},
                      Conversion{LR"(C:\a\.\b\..\c)", LR"(\\?\C:\a\c)"},
                      Conversion{LR"(C:\a\\b\)", LR"(\\?\C:\a\b)"},
                      Conversion{LR"(C:\..\..\a)", LR"(\\?\C:\a)"},
                      Conversion{LR"(C:\a\b..\c.)", LR"(\\?\C:\a\b..\c.)"}));

// A relative path is made absolute against the current folder before the prefix goes on.
TEST(Win32Path, RelativePathsStartFromTheCurrentFolder) {
  test::TempDir dir;
  wchar_t previous[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  const std::wstring relative = win32_path(LR"(sub\..\.\f.txt)");
  const std::wstring forward = win32_path(L"sub/g.txt");
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before dir goes out of scope.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(relative, LR"(\\?\)" + dir.path().wstring() + LR"(\f.txt)");
  EXPECT_EQ(forward, LR"(\\?\)" + dir.path().wstring() + LR"(\sub\g.txt)");
}

// Deeper than Windows allows without the prefix: every file operation still works, and the
// paths that come back (for display and entry names) keep their ordinary form.
TEST(Win32Path, FileOperationsWorkBeyondTheOrdinaryLengthLimit) {
  test::TempDir dir;
  // Each step adds 61 characters, a separator and 60 letters, until the folder has at least 270.
  // The file name adds 51 more, so the whole path has at least 321.
  fs::path deep = dir.path();
  while (deep.native().size() < 270) deep /= std::wstring(60, L'd');
  const fs::path file = deep / std::wstring(50, L'f');
  ASSERT_GT(file.native().size(), 300u);

  ASSERT_TRUE(platform::create_directories(deep));
  EXPECT_TRUE(platform::is_directory(deep));
  ASSERT_TRUE(write_file(file, "deep content"));
  EXPECT_TRUE(is_file(file));
  EXPECT_EQ(read_file(file).value_or(""), "deep content");
  ASSERT_TRUE(platform::copy_file(file, deep / L"plain.copy"));
  ASSERT_TRUE(copy_shared(file, deep / L"shared.copy"));
  EXPECT_EQ(read_file(deep / L"shared.copy").value_or(""), "deep content");

  auto listing = list_directory(deep);
  ASSERT_TRUE(listing) << listing.error().text;
  // The original and its two copies.
  ASSERT_EQ(listing->size(), 3u);
  for (const auto& entry : *listing) {
    EXPECT_EQ(entry.path, deep / entry.name);
    EXPECT_FALSE(path_text(entry.path).starts_with(R"(\\?\)")) << path_text(entry.path);
  }

  // Names the topmost of the nested folders, so the removal has to descend through the whole
  // chain, beyond the ordinary limit.
  ASSERT_TRUE(remove_tree(dir / std::wstring(60, L'd')));
  EXPECT_FALSE(platform::exists(deep));
}

}  // namespace
}  // namespace vkt::platform
