// The window program's resources as Windows reads them: manifest, version information, icon.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/shell/window_icon.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vkt {
namespace {

namespace fs = std::filesystem;

// VKTTools.exe lies at the root of the build tree, above this test program.
fs::path window_program() {
  wchar_t own[MAX_PATH];
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  // The walk stops at the drive root, which has no relative path. A root is its own parent, so
  // without this condition a missing program would loop forever.
  for (fs::path folder = fs::path(own).parent_path(); folder.has_relative_path(); folder = folder.parent_path())
    if (fs::exists(folder / L"VKTTools.exe")) return folder / L"VKTTools.exe";
  // An empty path means not found, which SetUp turns into a failure.
  return {};
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = window_program();
    ASSERT_FALSE(path_.empty()) << "VKTTools.exe not found above the test program";
    // Mapped as data, the program's resources can be read without running its code or loading its
    // imports.
    module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, when the module may still be null.
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Returns a copy of the raw bytes, or an empty string when the resource is missing, so callers
  // fail on their own checks. The length is passed explicitly because binary resources contain
  // zero bytes.
  std::string resource(const wchar_t* type, WORD id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) const {
    void* value = nullptr;
    UINT length = 0;
    // The key joins language 0000 and code page 04b0 in hexadecimal. 0x04b0 is 1200, the pair that
    // the translation check in VersionInformation expects, so the two must change together.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return {};
    // The value points into the info buffer and is copied up to its terminating zero.
    return std::wstring(static_cast<const wchar_t*>(value));
  }

  fs::path path_;
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, ManifestAsksForAdministratorRights) {
  // Type 24 is RT_MANIFEST. The searches match exact text, so different quoting or spacing in the
  // manifest fails them too.
  const std::string manifest = resource(MAKEINTRESOURCEW(24), 1);
  EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(R"(uiAccess="false")"), std::string::npos) << manifest;
}

TEST_F(ResourcesTest, ManifestDeclaresLongPathAwareness) {
  const std::string manifest = resource(MAKEINTRESOURCEW(24), 1);
  EXPECT_NE(manifest.find(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)"),
            std::string::npos)
      << manifest;
}

TEST_F(ResourcesTest, VersionInformation) {
  const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));
  EXPECT_EQ(version_string(info, L"FileVersion"), L"1.8.0");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"1.8.0");
  EXPECT_EQ(version_string(info, L"ProductName"), L"VKTTools");
  EXPECT_EQ(version_string(info, L"FileDescription"), L"VKTTools");

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // One language and code page pair is two WORDs, so a second translation would make this 8.
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0000);  // language neutral
  EXPECT_EQ(translation[1], 1200);    // Unicode

  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // MAKELONG takes the low word first: major 1 goes in the high word and minor 8 in the low one,
  // giving 0x00010008. The zero below covers the last two parts of the version.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(8, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

#pragma pack(push, 2)
// Mirrors one icon entry as stored in the resource, 14 bytes long. Default packing would pad it to
// 16 and shift every entry after the first.
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ResourcesTest, IconInTwelveSizesWithTheLargestAsPng) {
  const std::string group = resource(MAKEINTRESOURCEW(14), 1);  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  // The group header is three WORDs, and the count is the third, at offset 4.
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(count, 12);
  // Twelve entries give 6 + 12 * 14 = 174 bytes, which also keeps the copies in the loop within
  // the buffer.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));

  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupEntry), sizeof entry);
    // A BYTE cannot hold 256, so the format stores that width as 0.
    const int size = entry.width == 0 ? 256 : entry.width;
    sizes.push_back(size);
    EXPECT_EQ(entry.bit_count, 32) << size;
    // The group holds only descriptions; each image is a separate resource found through the
    // entry's id.
    const std::string image = resource(MAKEINTRESOURCEW(3), entry.id);  // RT_ICON
    ASSERT_EQ(image.size(), entry.bytes) << size;
    if (size == 256) {
      EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    } else {
      BITMAPINFOHEADER header;
      ASSERT_GE(image.size(), sizeof header);
      std::memcpy(&header, image.data(), sizeof header);
      EXPECT_EQ(header.biWidth, size);
      // An icon bitmap's header counts the colour rows and the mask rows together, so a 32 pixel
      // icon states a height of 64.
      EXPECT_EQ(header.biHeight, 2 * size);
      EXPECT_EQ(header.biBitCount, 32);
    }
  }
  // Comparing whole vectors also fixes the order of the entries, from smallest to largest.
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 72, 96, 128, 180, 256}));
}

// The window class takes its icons from the program at the DPI's sizes: the title bar and the
// taskbar show the program's own icon, sharp at every scale.
TEST_F(ResourcesTest, WindowIconsAreTheProgramsAtTheSizesForTheDpi) {
  // Sizes scale from 32 and 16 at 96 DPI: at 144 the factor is 1.5, giving 48 and 24.
  for (const auto& [dpi, large, small] : {std::tuple{96u, 32, 16}, std::tuple{144u, 48, 24}, std::tuple{192u, 64, 32}}) {
    const shell::WindowIcons icons = shell::load_window_icons(module_, dpi);
    for (const auto& [icon, size] : {std::pair{icons.large.get(), large}, std::pair{icons.small.get(), small}}) {
      ASSERT_NE(icon, nullptr) << dpi;
      ICONINFO info{};
      // GetIconInfo creates new bitmaps that the caller must delete, whatever happens to the icon.
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bitmap{};
      // A monochrome icon has no colour bitmap, so the mask is measured instead. The size is
      // copied out before both handles are deleted.
      GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
      if (info.hbmColor) DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      EXPECT_EQ(bitmap.bmWidth, size) << dpi;
    }
  }
  // A null name yields the handle of the running test program.
  const shell::WindowIcons none = shell::load_window_icons(GetModuleHandleW(nullptr), 96);
  EXPECT_FALSE(none.large) << "a module without the icon gives none";
}

}  // namespace
}  // namespace vkt
