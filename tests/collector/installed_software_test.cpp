/*
 * Checks how installed software and its install folders are looked up in the registry, using keys
 * the tests plant themselves. The fixture puts an override over HKEY_LOCAL_MACHINE and creates the
 * uninstall key; a test then adds uninstall entries, which give name and version, and product
 * keys, which give the folder. check_installed_software joins the two and find_install_location
 * answers for the folder alone, so a test must plant both kinds of key for a program to be
 * reported. Log lines are part of what is checked, so stdout is captured before the lookup runs.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "collector/installed_software.h"
#include "platform/utf.h"
#include "support/import_patch.h"
#include "support/test_support.h"

namespace vkt {
namespace {

// Relative to HKEY_LOCAL_MACHINE and without a closing backslash: the helpers below append one and
// the entry's name.
constexpr const wchar_t* uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// GoogleTest makes a new fixture object for each test, and hklm is constructed before SetUp runs,
// so the uninstall key is created with the override already in place.
class InstalledSoftwareTest : public ::testing::Test {
 protected:
  test::ScopedHklmOverride hklm;
  void SetUp() override { test::create_key(uninstall); }
  // Without a version the DisplayVersion value is not written at all, which differs from an empty
  // one; that is the case reported as "unknown".
  void add_uninstall(const std::wstring& sub, const std::wstring& name, std::optional<std::wstring> version) {
    test::set_string(std::wstring(uninstall) + L"\\" + sub, L"DisplayName", name);
    if (version) test::set_string(std::wstring(uninstall) + L"\\" + sub, L"DisplayVersion", *version);
  }
  // The key goes directly under SOFTWARE, and its name need not be the product's: a match comes
  // from the folder stored in it, as with D:\Apps\Kelvorne under the key Maker.
  void add_location(const std::wstring& sub, const std::wstring& folder) {
    test::set_string(L"SOFTWARE\\" + sub, L"InstallLocation", folder);
  }
};

// Both targets differ from their entries in case, and orvyn's folder also ends in a backslash;
// neither may keep a target from being found.
TEST_F(InstalledSoftwareTest, WholeNameMatchesIgnoringCaseAndVersionDefaultsToUnknown) {
  add_uninstall(L"k1", L"Kelvorne Helper", L"9.9");  // more words: not the target
  add_uninstall(L"k2", L"KELVORNE", L"2.1.0");
  add_uninstall(L"o1", L"orvyn", std::nullopt);
  add_location(L"Maker", L"D:\\Apps\\Kelvorne");
  add_location(L"Other", L"D:\\Apps\\ORVYN\\");

  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  ASSERT_TRUE(installed) << installed.error().text;
  ASSERT_EQ(installed->size(), 2u);
  // Looks at the key of each result instead of its position, so the order of the results is left
  // open. The size check above makes sure that neither target is missing.
  for (const auto& software : *installed)
    EXPECT_EQ(software.version, software.key == "kelvorne" ? "2.1.0" : "unknown") << software.key;
  EXPECT_NE(out.text().find("INFO: Found install location for kelvorne: D:\\Apps\\Kelvorne\n"), std::string::npos);
}

// An uninstall entry alone is not enough: without a folder that names the product, it gives two
// warnings and no result. That is still a success with an empty list, not an error. A target with
// no entry, here orvyn, is only noted as not installed.
TEST_F(InstalledSoftwareTest, RegisteredButWithoutLocationIsLeftOut) {
  add_uninstall(L"k", L"Kelvorne", L"1.0");
  add_location(L"Unrelated", L"D:\\Apps\\Something");
  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->empty());
  const std::string text = out.text();
  EXPECT_NE(text.find("WARNING: Install location not found for kelvorne\n"), std::string::npos);
  EXPECT_NE(text.find("WARNING: Software kelvorne is installed but location not found\n"), std::string::npos);
  EXPECT_NE(text.find("INFO: Software orvyn is not installed\n"), std::string::npos);
}

// Three keys compete in the order A, B, C. A holds a number and is passed over, B matches through
// a folder in the middle of its path, and C would match too but comes later. The value is returned
// whole, with \bin and its own case, not cut at the matching folder.
TEST_F(InstalledSoftwareTest, FirstSubkeyWithTheNameWinsAndValuesOfOtherTypesDoNotCount) {
  test::set_dword(L"SOFTWARE\\A", L"InstallLocation", 7);
  test::set_string(L"SOFTWARE\\B", L"InstallLocation", L"E:\\Suite\\kelVORNE\\bin", REG_EXPAND_SZ);
  add_location(L"C", L"F:\\Kelvorne");
  test::CapturedStdout out;
  auto location = find_install_location("Kelvorne");
  ASSERT_TRUE(location);
  EXPECT_EQ(*location, std::optional<std::string>("E:\\Suite\\kelVORNE\\bin"));
}

// The same value is overwritten in each round, so there is just one candidate at a time and a
// result cannot come from another row. For example, "%VKT_TEST_ROOT%\Kelvorne\" in quotes, stored
// as REG_EXPAND_SZ, loses its quotes and last backslash and has the variable replaced, giving
// D:\Apps\Kelvorne.
TEST_F(InstalledSoftwareTest, StoredFormsOfTheFolderAreCleanedIntoOnePath) {
  // Set before the lookups because the expansion reads the environment of this process.
  test::ScopedEnv root("VKT_TEST_ROOT", L"D:\\Apps");
  struct Case {
    const wchar_t* stored;
    DWORD type;
    const char* found;
  };
  const Case cases[] = {
      {L"D:\\Apps\\Kelvorne", REG_SZ, "D:\\Apps\\Kelvorne"},
      {L"\"D:\\Apps\\Kelvorne\"", REG_SZ, "D:\\Apps\\Kelvorne"},
      {L"D:\\Apps\\Kelvorne\\", REG_SZ, "D:\\Apps\\Kelvorne"},
      {L"\"D:\\Apps\\Kelvorne\\\"", REG_SZ, "D:\\Apps\\Kelvorne"},
      {L"D:/Apps/Kelvorne//", REG_SZ, "D:/Apps/Kelvorne"},
      {L"%VKT_TEST_ROOT%\\Kelvorne", REG_EXPAND_SZ, "D:\\Apps\\Kelvorne"},
      {L"\"%VKT_TEST_ROOT%\\Kelvorne\\\"", REG_EXPAND_SZ, "D:\\Apps\\Kelvorne"},
      {L"%VKT_TEST_ROOT%\\Kelvorne", REG_SZ, "%VKT_TEST_ROOT%\\Kelvorne"},  // only the expandable type
      {L"%VKT_UNSET_VARIABLE%\\Kelvorne", REG_EXPAND_SZ, "%VKT_UNSET_VARIABLE%\\Kelvorne"},
      {L" D:\\Apps\\Kelvorne ", REG_SZ, " D:\\Apps\\Kelvorne "},  // blanks are the folder's own
  };
  for (const Case& c : cases) {
    test::set_string(L"SOFTWARE\\Maker", L"InstallLocation", c.stored, c.type);
    test::CapturedStdout out;
    const auto location = find_install_location("kelvorne");
    ASSERT_TRUE(location) << location.error().text;
    EXPECT_EQ(*location, std::optional<std::string>(c.found)) << platform::to_utf8(c.stored);
  }
}

TEST(CleanInstallLocation, KeepsADrivesRootAndTheFolderOtherwise) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\", "C:\\"},     {"\"C:\\\"", "C:\\"}, {"C:\\\\", "C:\\"}, {"\\\\server\\share\\", "\\\\server\\share"},
      {"\"\"", ""},         {"\\", "\\"},         {"D:\\x", "D:\\x"},
  };
  for (const auto& [stored, cleaned] : cases) EXPECT_EQ(clean_install_location(stored), cleaned) << stored;
}

TEST_F(InstalledSoftwareTest, MultiStringAndLongValuesAreReadWhole) {
  // 3 + 3000 + 6 = 3009 characters, far beyond MAX_PATH, with the name to match at the very end: a
  // value cut short by a fixed buffer would not be found at all.
  const std::wstring long_folder = L"C:\\" + std::wstring(3000, L'x') + L"\\ORVYN";
  add_location(L"Long", long_folder);
  test::set_multi_string(L"SOFTWARE\\Multi", L"InstallLocation", {L"X:\\Kelvorne", L"second"});
  test::CapturedStdout out;
  auto location = find_install_location("orvyn");
  // Two levels are checked: the lookup worked, and it found a folder. A lookup that finds nothing
  // is a success holding an empty optional.
  ASSERT_TRUE(location && *location);
  // The folder is plain ASCII, so its length in UTF-8 bytes equals its length in wide characters.
  EXPECT_EQ((*location)->size(), long_folder.size());
  auto multi = find_install_location("kelvorne");
  ASSERT_TRUE(multi && *multi);
  // The strings of a multi-string value are joined with a line feed, and the whole text is
  // returned although only the first string names the product.
  EXPECT_EQ(**multi, "X:\\Kelvorne\nsecond");
}

// Security software keeps its own key closed to everyone else: such a key, an uninstall entry or a
// product's key, is skipped with a warning, and the keys after it are still read in order.
TEST_F(InstalledSoftwareTest, AKeyThatCannotBeOpenedIsSkippedWithAWarning) {
  add_uninstall(L"a locked", L"Kelvorne", L"6.6");
  // Access is denied only after the values are written, since writing them needs access too. If
  // the entry were read all the same, its version 6.6 would show up in place of 1.0.
  test::deny_access(std::wstring(uninstall) + L"\\a locked");
  add_uninstall(L"k", L"Kelvorne", L"1.0");
  add_location(L"A Locked", L"D:\\Locked\\Kelvorne");
  test::deny_access(L"SOFTWARE\\A Locked");
  add_location(L"B Maker", L"D:\\Kelvorne");
  // Matches as well, so the result also shows that the search stops at the first readable match, B
  // Maker.
  add_location(L"C Later", L"D:\\Later\\Kelvorne");
  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  ASSERT_TRUE(installed) << installed.error().text;
  ASSERT_EQ(installed->size(), 1u);
  EXPECT_EQ(installed->front().version, "1.0");
  const auto location = find_install_location("kelvorne");
  ASSERT_TRUE(location) << location.error().text;
  EXPECT_EQ(*location, std::optional<std::string>("D:\\Kelvorne"));
  const std::string text = out.text();
  EXPECT_NE(text.find("WARNING: Skipped the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                      "CurrentVersion\\Uninstall\\a locked, which cannot be opened for reading: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("WARNING: Skipped the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\A Locked, which cannot be "
                      "opened for reading: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(os error 5)\n"), std::string::npos) << text;
}

// Deletes a key just before it is opened, as an uninstaller running meanwhile does between the
// listing of the keys and their opening.
struct DeletedOnOpen {
  // Held in a static because the hook is a plain function pointer and cannot capture anything.
  // While the list is empty, open passes each call straight on.
  static std::vector<std::wstring>& names() {
    static std::vector<std::wstring> listed;
    return listed;
  }
  // Must have exactly the signature and calling convention of RegOpenKeyExW, as callers reach it
  // through the patched import.
  static LSTATUS WINAPI open(HKEY parent, LPCWSTR name, DWORD options, REGSAM access, PHKEY key) {
    // Asks the DLL itself for the function: a call by name from here could go through the patched
    // import and come back to this hook without end.
    const auto original = reinterpret_cast<decltype(&RegOpenKeyExW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegOpenKeyExW")));
    // The comparison is exact and case-sensitive, which keeps "a gone" and "A Gone" apart, and it
    // sees only the name passed to the open, not the path of its parent.
    if (name && std::ranges::find(names(), std::wstring(name)) != names().end()) {
      // The view flags are taken over from the open, so the key is deleted in the view it is about
      // to be opened in. The deletion is expected to succeed, so a listed key may be opened only
      // once, and it must have no subkeys.
      EXPECT_EQ(RegDeleteKeyExW(parent, name, access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY), 0), ERROR_SUCCESS) << name;
    }
    return original(parent, name, options, access, key);
  }
};

// An uninstall entry or a product's key deleted between the listing and the open is skipped like
// a locked one, and the keys after it are still read in order.
TEST_F(InstalledSoftwareTest, AKeyDeletedBetweenTheListingAndTheOpenIsSkipped) {
  add_uninstall(L"a gone", L"Kelvorne", L"6.6");
  add_uninstall(L"k", L"Kelvorne", L"1.0");
  add_location(L"A Gone", L"D:\\Gone\\Kelvorne");
  add_location(L"B Maker", L"D:\\Kelvorne");
  DeletedOnOpen::names() = {L"a gone", L"A Gone"};
  const test::ImportPatch patch("RegOpenKeyExW", reinterpret_cast<void*>(&DeletedOnOpen::open));
  ASSERT_TRUE(patch.patched());
  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  // The list outlives the test, so it is emptied as soon as the lookup is done and before an
  // assertion can leave the test.
  DeletedOnOpen::names().clear();
  ASSERT_TRUE(installed) << installed.error().text;
  ASSERT_EQ(installed->size(), 1u);
  EXPECT_EQ(installed->front().version, "1.0");
  EXPECT_EQ(installed->front().key, "kelvorne");
  const std::string text = out.text();
  EXPECT_NE(text.find("WARNING: Skipped the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                      "CurrentVersion\\Uninstall\\a gone, which was deleted while the keys were read: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("WARNING: Skipped the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\A Gone, which was deleted "
                      "while the keys were read: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Found install location for kelvorne: D:\\Kelvorne\n"), std::string::npos) << text;
}

// The key that is listed is not a product's: when it cannot be opened, the lookup cannot be made.
TEST_F(InstalledSoftwareTest, AListedKeyThatCannotBeOpenedIsAnError) {
  add_uninstall(L"k", L"Kelvorne", L"1.0");
  // Denies the parent itself, not one entry in it. Skipping it would make all software look as if
  // it were not installed, so the error is passed on.
  test::deny_access(uninstall);
  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().text.ends_with("(os error 5)")) << installed.error().text;
}

// A 32-bit installer registers itself in the 32-bit view (WOW6432Node): such software counts as
// installed, with its install folder, when the 64-bit view has no match; where both views have
// one, the 64-bit view wins.
TEST_F(InstalledSoftwareTest, The32BitViewIsReadWhenThe64BitViewHasNoMatch) {
  // Spells out the node of the 32-bit view, so the entries can be planted by path without asking
  // for that view.
  const std::wstring uninstall32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  test::set_string(uninstall32 + L"\\o32", L"DisplayName", L"ORVYN");
  test::set_string(uninstall32 + L"\\o32", L"DisplayVersion", L"3.2");
  test::set_string(L"SOFTWARE\\WOW6432Node\\OrvynCorp", L"InstallLocation", L"C:\\x86\\ORVYN");
  add_uninstall(L"k64", L"Kelvorne", L"6.4");
  add_location(L"Maker", L"C:\\x64\\Kelvorne");
  test::set_string(uninstall32 + L"\\k32", L"DisplayName", L"Kelvorne");
  test::set_string(uninstall32 + L"\\k32", L"DisplayVersion", L"3.2");
  test::set_string(L"SOFTWARE\\WOW6432Node\\Maker", L"InstallLocation", L"C:\\x86\\Kelvorne");

  test::CapturedStdout out;
  auto installed = check_installed_software(make_target_table());
  ASSERT_TRUE(installed) << installed.error().text;
  std::map<std::string, std::string> versions;
  // Keyed by name, so the comparison does not depend on the order of the results.
  for (const auto& software : *installed) versions[software.key] = software.version;
  EXPECT_EQ(versions, (std::map<std::string, std::string>{{"kelvorne", "6.4"}, {"orvyn", "3.2"}}));
  // A failed lookup becomes an empty optional here, so it shows as a mismatch and not as access to
  // a missing value.
  EXPECT_EQ(find_install_location("kelvorne").value_or(std::nullopt), std::optional<std::string>("C:\\x64\\Kelvorne"));
  EXPECT_EQ(find_install_location("orvyn").value_or(std::nullopt), std::optional<std::string>("C:\\x86\\ORVYN"));
}

TEST_F(InstalledSoftwareTest, MissingUninstallKeyIsAnError) {
  // Takes away the key that SetUp made, along with its parents up to Microsoft, while SOFTWARE
  // stays. Error 2 is the system's "not found".
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft");
  auto installed = check_installed_software(make_target_table());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().text.ends_with("(os error 2)")) << installed.error().text;
}

}  // namespace
}  // namespace vkt
