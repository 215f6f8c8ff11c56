/*
 * Exercises the clean-up of db and media folders against real folder trees in a temporary
 * directory, with a scratch registry and redirected data folders standing in for the machine. The
 * first tests call the media sweep directly on one root; the fixture tests run the whole clean-up,
 * a media phase followed by a db phase. Each test plants folders, captures the console, runs the
 * clean-up, then checks which folders survive and what was logged. Failures differ by phase: one
 * in the media phase becomes a warning, while a registry error in the db phase is returned.
 */
#include <gtest/gtest.h>

#include "collector/cache_cleanup.h"
#include "collector/collectors/file_cleaner.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

// Puts a file in every folder, so a deletion has to be recursive to succeed. The held-folder test
// also relies on this cache.bin, which it locks.
void make_dirs(const test::TempDir& dir, std::initializer_list<const wchar_t*> relative) {
  for (const wchar_t* r : relative) {
    fs::create_directories(dir / r);
    test::write_text(dir / r / L"cache.bin", "data");
  }
}

TEST(CleanMediaFolders, DeletesOnlyMediaFoldersBesideDbFoldersDownToDepthThree) {
  test::TempDir root;
  make_dirs(root, {L"Cache\\db", L"Cache\\Media", L"Mixed\\db", L"Mixed\\MeDia", L"DB", L"medias", L"other",
                   L"a\\b\\db", L"a\\b\\media", L"a\\b\\c\\db", L"a\\b\\c\\media", L"plain\\media",
                   L"x\\db_old", L"x\\media"});
  // A db entry counts only when it is a folder: with a plain file of that name beside it, f\media
  // must survive.
  test::write_text(root / L"f\\db", "a file named db");
  test::write_text(root / L"f\\media\\keep.txt", "");

  test::CapturedStdout out;
  ASSERT_TRUE(clean_media_folders(root.path(), "kelvorne"));

  // Depth counts from the root's children: a\b\media is at depth 3 and goes, a\b\c\media is at
  // depth 4 and stays. Spelling matters too: medias goes beside DB, but MeDia stays even beside a
  // db folder. Neither plain (no db) nor x (only db_old) qualifies.
  const std::pair<const wchar_t*, bool> expected[] = {
      {L"Cache\\db", true},      {L"Cache\\Media", false}, {L"Mixed\\MeDia", true}, {L"DB", true},
      {L"medias", false},        {L"other", true},        {L"a\\b\\db", true},
      {L"a\\b\\media", false},   {L"a\\b\\c\\db", true},   {L"a\\b\\c\\media", true},  // db at depth 4
      {L"plain\\media", true},   {L"x\\media", true},      {L"f\\media", true},
  };
  for (const auto& [path, kept] : expected) EXPECT_EQ(fs::exists(root / path), kept) << fs::path(path).string();

  const std::string text = out.text();
  const std::string media = (root / L"Cache\\Media").string();
  EXPECT_NE(text.find("INFO: 找到media文件夹: " + media + " (软件: kelvorne)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO: 成功删除media文件夹: " + media + "\n"), std::string::npos) << text;
}

TEST(CleanMediaFolders, AMissingRootIsAnErrorAndAHeldFolderOnlyAWarning) {
  test::TempDir root;
  EXPECT_FALSE(clean_media_folders(root / L"gone", "orvyn"));

  make_dirs(root, {L"db", L"media"});
  // The open handle blocks deletion of the file and so of its folder. The sweep must still return
  // success and log the failure as a warning.
  platform::unique_hfile held = test::lock_file(root / L"media\\cache.bin");
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  test::CapturedStdout out;
  EXPECT_TRUE(clean_media_folders(root.path(), "orvyn"));
  held.reset();
  EXPECT_NE(out.text().find("WARNING: 删除media文件夹失败: " + (root / L"media").string() + " - "), std::string::npos)
      << out.text();
}

// Member order matters: data_folders is built from dir, so dir must be declared before it, and it
// is destroyed after it.
class CleanDbAndMediaTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedHklmOverride hklm;
  test::ScopedDataFolders data_folders{dir.path()};

  // Gives the install lookup a SOFTWARE key that exists but is empty, so a test that registers
  // nothing means "no product installed" and not "no key".
  void SetUp() override { test::create_key(L"SOFTWARE"); }

  void register_install(const std::wstring& product, const fs::path& folder) {
    test::set_string(L"SOFTWARE\\" + product, L"InstallLocation", folder.wstring());
  }
};

TEST_F(CleanDbAndMediaTest, ClearsExactlyTheDbAndMediaFoldersItOwns) {
  make_dirs(dir, {L"install\\Kelvorne\\db", L"install\\Kelvorne\\media", L"install\\Kelvorne\\sub\\db",
                  L"roaming\\Kelvorne\\db", L"roaming\\Kelvorne\\Cache\\db", L"roaming\\Kelvorne\\Cache\\Media",
                  L"local\\kelvorne\\db", L"local\\kelvorne\\MEDIA", L"programdata\\orvyn\\x\\DB",
                  L"programdata\\orvyn\\x\\Medias", L"roaming\\ORVYN\\db"});
  // The key name only has to contain the product's name: "Maker Kelvorne" still leads to
  // Kelvorne's folder.
  register_install(L"Maker Kelvorne", dir / L"install\\Kelvorne");

  test::CapturedStdout out;
  ASSERT_TRUE(clean_db_and_media(make_target_table()));

  // The two phases reach differently. Media folders go at any planted level of the install,
  // roaming, local and ProgramData folders, but db folders go only directly under the install and
  // roaming product folders. So roaming\Kelvorne\Cache loses Media and keeps db, and
  // local\kelvorne\db stays.
  const std::pair<const wchar_t*, bool> expected[] = {
      {L"install\\Kelvorne\\db", false},          {L"install\\Kelvorne\\media", false},
      {L"install\\Kelvorne\\sub\\db", true},      {L"roaming\\Kelvorne\\db", false},
      {L"roaming\\Kelvorne\\Cache\\db", true},    {L"roaming\\Kelvorne\\Cache\\Media", false},
      {L"local\\kelvorne\\db", true},             {L"local\\kelvorne\\MEDIA", false},
      {L"programdata\\orvyn\\x\\DB", true},       {L"programdata\\orvyn\\x\\Medias", false},
      {L"roaming\\ORVYN\\db", false},             {L"roaming\\Kelvorne", true},
  };
  for (const auto& [path, kept] : expected) EXPECT_EQ(fs::exists(dir / path), kept) << fs::path(path).string();
  const std::string text = out.text();
  // Media has to come first: a media folder is recognised by the db folder beside it, so deleting
  // install\Kelvorne\db earlier would leave install\Kelvorne\media behind.
  EXPECT_TRUE(text.starts_with("INFO: 开始清理db和media文件夹...\nINFO: 开始清理media文件夹...\n")) << text;
  EXPECT_NE(text.find("INFO: media文件夹清理完成\n"), std::string::npos);
  EXPECT_NE(text.find("INFO: 正在删除安装目录中 Kelvorne 的db目录...\n"), std::string::npos);
  EXPECT_NE(text.find("INFO: 正在删除 " + (dir / L"roaming").string() + " 中 ORVYN 的db目录...\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("INFO: db和media文件夹清理完成\n"));
}

TEST_F(CleanDbAndMediaTest, AQuotedOrExpandableInstallLocationIsTheFolderItNames) {
  make_dirs(dir, {L"install\\Kelvorne\\db", L"install\\Kelvorne\\media", L"install\\ORVYN\\db"});
  test::ScopedEnv root("VKT_TEST_INSTALL", dir.path().wstring());
  // The quotes and the trailing backslash are part of the stored value and must be stripped before
  // it works as a path.
  test::set_string(L"SOFTWARE\\Kelvorne", L"InstallLocation", L"\"" + (dir / L"install\\Kelvorne\\").wstring() + L"\"");
  test::set_string(L"SOFTWARE\\ORVYN", L"InstallLocation", L"%VKT_TEST_INSTALL%\\install\\ORVYN", REG_EXPAND_SZ);

  test::CapturedStdout out;
  ASSERT_TRUE(clean_db_and_media(make_target_table()));
  EXPECT_FALSE(fs::exists(dir / L"install\\Kelvorne\\db"));
  EXPECT_FALSE(fs::exists(dir / L"install\\Kelvorne\\media"));
  EXPECT_FALSE(fs::exists(dir / L"install\\ORVYN\\db"));
  EXPECT_NE(out.text().find("INFO: media文件夹清理完成\n"), std::string::npos) << out.text();
  EXPECT_EQ(out.text().find("WARNING"), std::string::npos) << out.text();
}

TEST_F(CleanDbAndMediaTest, AVanishedInstallFolderEndsOnlyTheMediaPhase) {
  make_dirs(dir, {L"roaming\\Kelvorne\\db", L"roaming\\Kelvorne\\media", L"roaming\\ORVYN\\db"});
  // The media sweep treats a missing root as an error, which ends that phase before it reaches the
  // roaming folders. The db phase passes over the missing install folders and still clears the
  // roaming ones.
  register_install(L"Kelvorne", dir / L"uninstalled\\Kelvorne");
  register_install(L"ORVYN", dir / L"uninstalled\\ORVYN");

  test::CapturedStdout out;
  ASSERT_TRUE(clean_db_and_media(make_target_table()));
  const std::string text = out.text();
  EXPECT_NE(text.find("WARNING: 清理media文件夹时出错: "), std::string::npos) << text;
  EXPECT_EQ(text.find("INFO: media文件夹清理完成"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / L"roaming\\Kelvorne\\media")) << "the phase ended before the profile folders";
  EXPECT_FALSE(fs::exists(dir / L"roaming\\Kelvorne\\db"));
  EXPECT_FALSE(fs::exists(dir / L"roaming\\ORVYN\\db"));
  EXPECT_TRUE(text.ends_with("INFO: db和media文件夹清理完成\n"));
}

TEST_F(CleanDbAndMediaTest, ARegistryFailureOfTheDbPhaseIsReturned) {
  // The SOFTWARE key itself cannot be opened (a single product's key below it is skipped).
  register_install(L"Other", dir / L"x");
  test::deny_access(L"SOFTWARE");
  test::CapturedStdout out;
  auto cleaned = clean_db_and_media(make_target_table());
  ASSERT_FALSE(cleaned);
  EXPECT_TRUE(cleaned.error().text.ends_with("(os error 5)")) << cleaned.error().text;
  // Both phases meet the same denied key: the media phase only logs it and lets the db phase run,
  // whose error is the one returned, before the closing message is printed.
  EXPECT_NE(out.text().find("WARNING: 清理media文件夹时出错: "), std::string::npos);
  EXPECT_EQ(out.text().find("db和media文件夹清理完成"), std::string::npos);
}

// A product without an install location is only warned about, and the media phase still runs to
// its end.
TEST_F(CleanDbAndMediaTest, NothingInstalledStillSucceeds) {
  test::CapturedStdout out;
  ASSERT_TRUE(clean_db_and_media(make_target_table()));
  const std::string text = out.text();
  EXPECT_NE(text.find("WARNING: Install location not found for kelvorne\n"), std::string::npos);
  EXPECT_NE(text.find("WARNING: Install location not found for ORVYN\n"), std::string::npos);
  EXPECT_NE(text.find("INFO: media文件夹清理完成\n"), std::string::npos);
}

}  // namespace
}  // namespace vkt
