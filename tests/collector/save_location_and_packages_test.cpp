/*
 * Checks where a package is saved and how one that is already there is found, using temporary
 * folders and services that give chosen answers. The save location comes from the desktop the
 * services report, or from fallbacks in the environment, and the scans then look for package names
 * in such a folder. The later tests add a user at the machine who may differ from the program's
 * own. For them the order of calls matters: serve_user_at_machine changes the services in place,
 * and the folder lookups after it use what it left there.
 */
#include <gtest/gtest.h>

#include "collector/existing_package.h"
#include "collector/save_location.h"
#include "platform/unique_handle.h"
#include "support/test_support.h"

namespace vkt {
namespace {

// Answers the desktop question with a fixed result, which may be an error to stand for a missing
// known folder. The counter shows whether the folder dialog was opened.
SystemServices services_with_desktop(Result<std::filesystem::path> desktop, std::optional<std::filesystem::path> pick,
                                     int* dialogs) {
  SystemServices services;
  services.desktop_folder = [desktop] { return desktop; };
  services.pick_folder = [pick, dialogs](std::string_view title) {
    EXPECT_EQ(title, "Select save location");
    ++*dialogs;
    return pick;
  };
  return services;
}

// The reported desktop is returned without a check that it exists, unlike the fallbacks in the
// next test.
TEST(SaveLocation, KnownFolderIsTakenEvenWhenItIsGone) {
  int dialogs = 0;
  const auto services = services_with_desktop(std::filesystem::path(L"Q:\\gone\\Desktop"), std::nullopt, &dialogs);
  EXPECT_EQ(get_save_location(services), std::filesystem::path(L"Q:\\gone\\Desktop"));
  EXPECT_EQ(dialogs, 0);
}

// The order is the Desktop under USERPROFILE, then under PUBLIC, then under ALLUSERSPROFILE, and
// last C:\. Each block below takes away the one that answered before it.
TEST(SaveLocation, FallsBackThroughTheProfileDesktopsToDriveC) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / L"public\\Desktop");
  std::filesystem::create_directories(dir / L"all\\Desktop");
  int dialogs = 0;
  const auto services = services_with_desktop(fail("no known folder"), std::nullopt, &dialogs);

  test::ScopedEnv profile("USERPROFILE", (dir / L"user").wstring());  // has no Desktop
  {
    // Both folders exist here, so the answer shows that PUBLIC comes before ALLUSERSPROFILE.
    test::ScopedEnv pub("PUBLIC", (dir / L"public").wstring());
    test::ScopedEnv all("ALLUSERSPROFILE", (dir / L"all").wstring());
    EXPECT_EQ(get_save_location(services), dir / L"public\\Desktop");
  }
  {
    test::ScopedEnv pub("PUBLIC", std::nullopt);
    test::ScopedEnv all("ALLUSERSPROFILE", (dir / L"all").wstring());
    EXPECT_EQ(get_save_location(services), dir / L"all\\Desktop");
  }
  {
    // D800 is half of a surrogate pair standing alone, so the value cannot be turned into valid
    // text and counts as unset.
    test::ScopedEnv pub("PUBLIC", std::wstring(L"bad\xD800name"));  // not valid Unicode: dropped
    test::ScopedEnv all("ALLUSERSPROFILE", std::nullopt);
    EXPECT_EQ(get_save_location(services), std::filesystem::path(L"C:\\"));
  }
  // Even the last fallback is reached without asking the user.
  EXPECT_EQ(dialogs, 0);
}

TEST(PackageName, PrefixAndExtensionCompareByteForByte) {
  // Nothing is needed between prefix and extension, so VKT_.zip counts. The ending must be .zip or
  // .zip.age in lower case: VKT_a.age lacks the .zip, and .partial after it rules a name out.
  const std::pair<const char*, bool> cases[] = {
      {"VKT_kelvorne_1.0_1700000000_uins.zip", true}, {"VKT_.zip", true},   {"VKT_", false},
      {"vkt_a.zip", false}, {"VKT_a.ZIP", false}, {"xVKT_a.zip", false}, {"VKT_a.zip.bak", false},
      {"VKT_a.zip.age", true}, {"VKT_a.zip.AGE", false}, {"VKT_a.age", false}, {"VKT_a.zip.age.partial", false},
  };
  for (const auto& [name, matches] : cases) EXPECT_EQ(is_package_name(name), matches) << name;
}

TEST(ExistingPackage, PreStartScanNamesTheNewestPackage) {
  test::TempDir desktop;
  // The newest is written second and the oldest sorts first by name, so neither the first entry by
  // name nor the file made last is the right answer.
  const std::pair<const wchar_t*, int> packages[] = {
      {L"VKT_b_middle.zip", 2020}, {L"VKT_c_newest.zip", 2026}, {L"VKT_a_oldest.zip", 2010}};
  for (const auto& [name, year] : packages) {
    test::write_text(desktop / name, "zip");
    // The fields are year, month, day of the week, day and then the time, so this is midnight on 1
    // January. The conversion ignores the day of the week, which may stay 0.
    const SYSTEMTIME time{static_cast<WORD>(year), 1, 0, 1, 0, 0, 0, 0};
    FILETIME written{};
    ASSERT_TRUE(SystemTimeToFileTime(&time, &written));
    // The right to write attributes is enough to set the times, and the contents stay untouched.
    const platform::unique_hfile file(CreateFileW((desktop / name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    // The two null pointers leave the creation and access times alone; the last write time is what
    // the test sets.
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
  }
  EXPECT_EQ(find_existing_package_in(desktop.path()), std::optional<std::string>("VKT_c_newest.zip"));
}

TEST(ExistingPackage, PreStartScanTakesAMatchFoldersIncluded) {
  test::TempDir desktop;
  EXPECT_EQ(find_existing_package_in(desktop.path()), std::nullopt);
  // A folder with a package's name counts in this scan, whereas the scan during the run passes
  // over it.
  std::filesystem::create_directories(desktop / L"VKT_folder.zip");
  test::write_text(desktop / L"notes.txt", "x");
  const auto found = find_existing_package_in(desktop.path());
  EXPECT_EQ(found, std::optional<std::string>("VKT_folder.zip"));
  // A missing folder simply means no package here; the scan during the run reports it as an error.
  EXPECT_EQ(find_existing_package_in(desktop / L"missing"), std::nullopt);

  int dialogs = 0;
  EXPECT_EQ(find_existing_package(services_with_desktop(fail("none"), std::nullopt, &dialogs)), std::nullopt);
}

TEST(ExistingPackage, InRunScanSkipsFoldersAndSaysWhetherThePackageLooksRelated) {
  test::TempDir desktop;
  std::filesystem::create_directories(desktop / L"VKT_folder.zip");
  const std::vector<InstalledSoftware> installed{{"kelvorne", "3.2"}};
  {
    test::CapturedStdout out;
    // The result has two layers: the outer one says whether the folder could be read, the inner
    // one whether a package was found. The star opens the outer one.
    EXPECT_EQ(*scan_for_existing_package(desktop.path(), installed), std::nullopt);
    EXPECT_EQ(out.text(), "");
  }
  test::write_text(desktop / L"VKT_other_9_uins.zip", "");
  {
    test::CapturedStdout out;
    // The version 3.2 does not occur in the file name, so the message makes no claim that the
    // package is related.
    EXPECT_EQ(*scan_for_existing_package(desktop.path(), installed), std::optional<std::string>("VKT_other_9_uins.zip"));
    EXPECT_EQ(out.text(), "INFO: 发现VKT日志包: VKT_other_9_uins.zip\n");
  }
  {
    test::CapturedStdout out;
    (void)scan_for_existing_package(desktop.path(), {{"orvyn", "_9_"}});
    // The name contains _9_, the version given, and that is enough: orvyn does not occur in it.
    EXPECT_EQ(out.text(), "INFO: 发现可能相关的日志包: VKT_other_9_uins.zip\n");
  }
  {
    test::CapturedStdout out;  // an empty version is contained in every name
    (void)scan_for_existing_package(desktop.path(), {{"orvyn", ""}});
    EXPECT_EQ(out.text(), "INFO: 发现可能相关的日志包: VKT_other_9_uins.zip\n");
  }
  // Error 3 is the system's code for a path that was not found.
  auto missing = scan_for_existing_package(desktop / L"missing", installed);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.ends_with("(os error 3)")) << missing.error().text;
}

// The user at the machine's desktop in place of the program's own, through the services' seam.
SystemServices services_of_two_users(const std::filesystem::path& own, Result<MachineUser> at_machine, int* asked) {
  int dialogs = 0;
  SystemServices services = services_with_desktop(own, std::nullopt, &dialogs);
  // Counts the questions, so a test can tell how often the user is looked up.
  services.user_at_machine = [at_machine, asked] {
    ++*asked;
    return at_machine;
  };
  return services;
}

// A user who differs from the program's own and has no token. The paths on Q: are compared as text
// and need not exist.
MachineUser another_user(const std::filesystem::path& desktop) {
  return MachineUser{"PC\\standard", true, [desktop]() -> Result<std::filesystem::path> { return desktop; },
                     [] { return Result<std::filesystem::path>(L"Q:\\Roaming"); },
                     [] { return Result<std::filesystem::path>(L"Q:\\Local"); }, nullptr};
}

TEST(InteractiveUser, AnotherUsersFoldersAreTheSaveLocationTheProfileAndTheCaches) {
  test::TempDir own, theirs;
  test::write_text(own / L"VKT_own.zip", "own");
  test::write_text(theirs / L"VKT_theirs.zip", "theirs");
  int asked = 0;
  auto services = services_of_two_users(own.path(), another_user(theirs.path()), &asked);
  // Asked before serve_user_at_machine has changed anything, so this call must look up the user by
  // itself. Both desktops hold a package, and the answer shows which one was searched.
  EXPECT_EQ(find_existing_package(services), std::optional<std::string>("VKT_theirs.zip")) << "before a start";

  test::CapturedStdout out;
  // True means that the folders of another user were put into the services; the desktop, set
  // earlier to the program's own, now gives theirs.
  EXPECT_TRUE(serve_user_at_machine(services));
  EXPECT_EQ(get_save_location(services), theirs.path());
  // Both were unset until the call above, so their being set is its doing.
  ASSERT_TRUE(services.app_data_folder && services.local_app_data_folder);
  EXPECT_EQ(services.app_data_folder().value_or(""), std::filesystem::path(L"Q:\\Roaming"));
  EXPECT_EQ(services.local_app_data_folder().value_or(""), std::filesystem::path(L"Q:\\Local"));
  EXPECT_FALSE(services.user_unknown);
  EXPECT_EQ(out.text(), "INFO: The program runs as another user than the one at the machine; the desktop and profile "
                        "of PC\\standard are used\n");
}

TEST(InteractiveUser, TheSameUserKeepsTheProgramsOwnFoldersAndActsAsTheShellsToken) {
  test::TempDir own, theirs;
  test::write_text(own / L"VKT_own.zip", "own");
  test::write_text(theirs / L"VKT_theirs.zip", "theirs");
  MachineUser same = another_user(theirs.path());
  same.other = false;
  // An event stands in for the token. The test only compares the handle's value, so any real
  // handle will do, and the wrapper closes it.
  same.token = std::make_shared<const platform::unique_handle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  int asked = 0;
  auto services = services_of_two_users(own.path(), same, &asked);
  EXPECT_EQ(find_existing_package(services), std::optional<std::string>("VKT_own.zip"));
  test::CapturedStdout out;
  EXPECT_FALSE(serve_user_at_machine(services));
  EXPECT_EQ(get_save_location(services), own.path());
  EXPECT_FALSE(services.app_data_folder) << "%APPDATA% stays the source";
  EXPECT_FALSE(services.local_app_data_folder) << "%LOCALAPPDATA% stays the source";
  EXPECT_EQ(acting_token(services), same.token->get());
  EXPECT_EQ(out.text(), "");
  // Once for find_existing_package and once for serve_user_at_machine; the save location and the
  // token are then answered without asking again.
  EXPECT_EQ(asked, 2);
}

// Nobody found: no folder of the program's own user stands in for theirs, not even through the
// desktop's fallbacks.
TEST(InteractiveUser, NoUserFoundLeavesNoneOfTheirFoldersAndNoneOfTheProgramsInTheirPlace) {
  test::TempDir own;
  // Lies on the program's own desktop, so finding nothing below proves that this desktop was not
  // searched.
  test::write_text(own / L"VKT_own.zip", "own");
  int asked = 0;
  auto services = services_of_two_users(own.path(), fail("nobody is logged on in this program's session"), &asked);
  EXPECT_EQ(find_existing_package(services), std::nullopt);
  test::CapturedStdout out;
  EXPECT_FALSE(serve_user_at_machine(services));
  ASSERT_TRUE(services.user_unknown);
  // Each folder function must be set and must fail with the original reason. Had it been left
  // unset, as for the same user, the environment would remain the source and lead to the program's
  // own profile.
  for (const auto* folder : {&services.desktop_folder, &services.app_data_folder, &services.local_app_data_folder}) {
    ASSERT_TRUE(*folder);
    const auto answer = (*folder)();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "nobody is logged on in this program's session");
  }
  EXPECT_EQ(acting_token(services), nullptr);
  EXPECT_EQ(out.text(), "WARNING: The user at the machine could not be found, so none of their folders is used: "
                        "nobody is logged on in this program's session\n");
}

}  // namespace
}  // namespace vkt
