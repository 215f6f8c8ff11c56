// The version the system reports against the one its registry keeps, which Wine fills from the
// Windows version it plays.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows_version.h"

namespace {

std::wstring current_version_value(const wchar_t* name) {
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                   nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  return text;
}

TEST(WindowsVersion, TheSystemsOwnVersionBuildAndArchitecture) {
  const auto version = vkt::platform::windows_version();
  EXPECT_GE(version.major, 6u);
  EXPECT_EQ(std::to_wstring(version.build), current_version_value(L"CurrentBuildNumber"));
  if (version.major == 6) {  // Windows 10 and later keep "6.3" there for old programs
    EXPECT_EQ(std::to_wstring(version.major) + L"." + std::to_wstring(version.minor),
              current_version_value(L"CurrentVersion"));
  }
  // The tests are x64 programs on an x64 machine.
  EXPECT_EQ(version.architecture, "x64");
}

}  // namespace
