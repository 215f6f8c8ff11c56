// The system theme from the personalisation setting, read from a real registry key.
#include "app/system_theme.h"

#include "app/high_contrast.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/unique_handle.h"

namespace vkt {
namespace {

TEST(SystemThemeTest, SettingValues) {
  EXPECT_EQ(theme_from_setting(0u), Theme::dark);
  EXPECT_EQ(theme_from_setting(1u), Theme::light);
  EXPECT_EQ(theme_from_setting(2u), Theme::light);
  EXPECT_EQ(theme_from_setting(std::nullopt), std::nullopt);
}

// A scratch key under the current user's hive that stands in for the hive's root.
class ScratchRoot {
 public:
  ScratchRoot() {
    path_ = L"Software\\VKTToolsThemeTest" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, root_.put(), nullptr);
  }
  ~ScratchRoot() {
    root_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  HKEY get() const { return root_.get(); }
  void set(DWORD type, const void* data, DWORD size) {
    platform::unique_hkey key;
    RegCreateKeyExW(root_.get(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    RegSetValueExW(key.get(), L"AppsUseLightTheme", 0, type, static_cast<const BYTE*>(data), size);
  }

 private:
  std::wstring path_;
  platform::unique_hkey root_;
};

TEST(SystemThemeTest, ReadsThePersonalisationSetting) {
  ScratchRoot root;
  ASSERT_TRUE(root.get());
  EXPECT_EQ(read_system_theme(root.get()), std::nullopt);  // no key at all

  const DWORD dark = 0, light = 1;
  root.set(REG_DWORD, &dark, sizeof dark);
  EXPECT_EQ(read_system_theme(root.get()), Theme::dark);
  root.set(REG_DWORD, &light, sizeof light);
  EXPECT_EQ(read_system_theme(root.get()), Theme::light);

  const wchar_t text[] = L"0";
  root.set(REG_SZ, text, sizeof text);
  EXPECT_EQ(read_system_theme(root.get()), std::nullopt);  // not a number
}

// The high-contrast decision and the colours: each part of the window's colours from its own
// system colour; off, nothing. (The setting itself is read by SPI_GETHIGHCONTRAST; Wine cannot
// switch it on.)
TEST(HighContrastTest, OnlyWhenOnAndEachColourFromItsOwnIndex) {
  // A distinct colour per index: index i gives RGB(i, 2i, 3i).
  const auto by_index = [](int index) { return static_cast<unsigned long>(RGB(index, 2 * index, 3 * index)); };
  const auto of = [](int index) {
    return Rgba{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(2 * index),
                static_cast<std::uint8_t>(3 * index), 255};
  };
  EXPECT_FALSE(high_contrast_from(0, by_index));
  EXPECT_FALSE(high_contrast_from(HCF_AVAILABLE, by_index));
  const auto on = high_contrast_from(HCF_HIGHCONTRASTON | HCF_AVAILABLE, by_index);
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, (SystemColours{.window = of(COLOR_WINDOW),
                                .window_text = of(COLOR_WINDOWTEXT),
                                .highlight = of(COLOR_HIGHLIGHT),
                                .highlight_text = of(COLOR_HIGHLIGHTTEXT),
                                .button_face = of(COLOR_BTNFACE),
                                .button_text = of(COLOR_BTNTEXT),
                                .gray_text = of(COLOR_GRAYTEXT)}));
}

}  // namespace
}  // namespace vkt
