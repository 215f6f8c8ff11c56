// The masking key and maps in a local app data folder of the test's own, on the real file system
// and Wine's DPAPI; Unix links stand in for the junctions a user can plant in their own folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "collector/masking_store.h"
#include "platform/files.h"
#include "platform/held_path.h"
#include "platform/interactive_user.h"
#include "platform/protected_data.h"
#include "platform/unique_handle.h"
#include "support/file_tree.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::Pair;

// The members' order matters: local is built from dir, so dir has to be declared first. SetUp
// makes only the local folder, not the store in it, so the code under test has to create
// VKTTools\masking itself.
class MaskingStoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::create_directory(local)); }
  fs::path store() const { return local / L"VKTTools\\masking"; }

  test::TempDir dir;
  const fs::path local = dir / L"local";
};

// Takes the key's raw bytes with their length, so zero bytes do not cut the text short when it is
// searched for in a file.
std::string key_text(const MaskingKey& key) {
  return {reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()};
}

// Goes through a key's life: the first call makes and stores it, later calls read it back, with
// and without a user's token. The id is 16 lower-case hex digits and depends on the key's bytes
// alone.
TEST_F(MaskingStoreTest, TheKeyIsMadeOnceProtectedAndReadBackByItsUser) {
  const auto made = load_or_create_masking_key(local, nullptr);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->id.size(), 16u);
  // The cast is needed because the character functions are undefined for negative values, which a
  // plain char can hold.
  EXPECT_TRUE(std::ranges::all_of(made->id, [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c);
  })) << made->id;
  EXPECT_EQ(made->id, masking_key_id(made->bytes));
  // Nothing else is left in the store, no temporary file.
  const auto files = test::tree(local);
  ASSERT_THAT(files, ElementsAre(Pair("VKTTools", "<folder>"), Pair("VKTTools\\masking", "<folder>"),
                                 Pair("VKTTools\\masking\\key.bin", testing::_)));
  // The tree holds each file's content beside its path, so the stored file can be searched for the
  // bare key.
  EXPECT_EQ(files.at("VKTTools\\masking\\key.bin").find(key_text(*made)), std::string::npos) << "stored in the clear";

  const auto again = load_or_create_masking_key(local, nullptr);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->bytes, made->bytes);
  EXPECT_EQ(again->id, made->id);
  // Compares the contents too, so a key file written again with other bytes would show even though
  // its name is the same.
  EXPECT_EQ(test::tree(local), files) << "read, not made again";

  // As the user at the machine, who under Wine is the program's own user.
  auto user = platform::user_at_machine();
  ASSERT_TRUE(user && user->token) << (user ? "no token" : user.error().text);
  const auto as_user = load_or_create_masking_key(local, user->token->get());
  ASSERT_TRUE(as_user) << as_user.error().text;
  EXPECT_EQ(as_user->bytes, made->bytes);
}

// A key file that cannot be used does not block the program: it is replaced, and the new key is
// then kept like any other. Each case has a folder of its own, so no case meets the key left by
// the one before.
TEST_F(MaskingStoreTest, AStoredKeyThatIsNoKeyOfTheUsersIsReplaced) {
  const struct {
    const char* name;
    std::function<void(const fs::path& key_file)> plant;
  } cases[] = {
      {"bytes that are no protected data", [](const fs::path& file) { test::write_text(file, "not a DPAPI blob"); }},
      {"an empty file", [](const fs::path& file) { test::write_text(file, ""); }},
      {"a protected secret of another size",
       [](const fs::path& file) {
         // This one is properly protected and can be unprotected, so only a check of the secret's
         // size can tell that it is no key.
         const std::vector<unsigned char> short_secret(16, 0x42);
         const auto blob = platform::protect_for_user(short_secret, L"test");
         // A fatal assertion returns from the function it stands in, so the lambda must return
         // void, and a failure here does not end the test itself.
         ASSERT_TRUE(blob);
         test::write_text(file, {reinterpret_cast<const char*>(blob->data()), blob->size()});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir case_dir;
    const fs::path key_file = case_dir / L"VKTTools\\masking\\key.bin";
    c.plant(key_file);
    const auto planted = test::read_text(key_file);

    const auto replaced = load_or_create_masking_key(case_dir.path(), nullptr);
    ASSERT_TRUE(replaced) << replaced.error().text;
    // First the file must differ from what was planted; the second call below then shows that the
    // replacement was really stored, as it gives the same bytes.
    EXPECT_NE(test::read_text(key_file), planted);
    const auto again = load_or_create_masking_key(case_dir.path(), nullptr);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->bytes, replaced->bytes);
    EXPECT_THAT(test::tree(key_file.parent_path()), ElementsAre(Pair("key.bin", testing::_)));
  }
}

// Wine shows a Unix link to a file as the file itself, so a link to a folder stands in. A file
// cannot replace that (nor can it on Windows): the key cannot be kept, and nothing is read or
// written through the link.
TEST_F(MaskingStoreTest, ALinkInTheKeysPlaceIsNeitherReadNorWrittenThrough) {
  // Lies outside the local folder and holds one known file, so anything written or deleted through
  // the link would show in its tree.
  const fs::path victim = dir / L"victim";
  test::write_text(victim / L"keep.txt", "kept");
  ASSERT_TRUE(platform::create_directories(store()));
  ASSERT_TRUE(test::make_unix_symlink(store() / L"key.bin", victim));
  EXPECT_FALSE(load_or_create_masking_key(local, nullptr));
  EXPECT_THAT(test::tree(store()), ElementsAre(Pair("key.bin", "<folder>"))) << "no temporary left";
  // Takes away the link itself, not the folder it leads to: the next check still finds keep.txt
  // there, unchanged and alone.
  test::remove_unix_symlink(store() / L"key.bin");
  EXPECT_THAT(test::tree(victim), ElementsAre(Pair("keep.txt", "kept")));
}

// Entries chosen for the JSON text: quotes that must be escaped, Cyrillic letters that stay as
// UTF-8, and an original of mostly digits that must remain a string.
std::vector<privacy::MapEntry> some_map() {
  return {{"user-81d0e4", "Jane \"JD\" Doe", privacy::Kind::user},
          {"host-3f9a2c", "ПК-ЖЕНЯ", privacy::Kind::host},
          {"identifier-0b77aa", "4C530001230115117172", privacy::Kind::identifier}};
}

TEST_F(MaskingStoreTest, AMapIsWrittenAsJsonWithAValueALineAndReplacesAnEarlierOne) {
  // The file's name is the package's name with .map.json added; the package and the key's id are
  // also written into the file, ahead of the values.
  const auto written =
      write_masking_map(local, "VKT_kelvorne_3.4.1_1765870000_uins", "0123456789abcdef", some_map(), nullptr);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, store() / L"VKT_kelvorne_3.4.1_1765870000_uins.map.json");
  EXPECT_EQ(test::read_text(*written),
            "{\"package\":\"VKT_kelvorne_3.4.1_1765870000_uins\",\"key\":\"0123456789abcdef\",\"values\":[\n"
            "{\"pseudonym\":\"user-81d0e4\",\"original\":\"Jane \\\"JD\\\" Doe\",\"kind\":\"user\"},\n"
            "{\"pseudonym\":\"host-3f9a2c\",\"original\":\"ПК-ЖЕНЯ\",\"kind\":\"host\"},\n"
            "{\"pseudonym\":\"identifier-0b77aa\",\"original\":\"4C530001230115117172\",\"kind\":\"identifier\"}\n"
            "]}\n");

  // The same package with another key id and no entries: the old file is replaced as a whole, not
  // added to, and an empty list still gives complete JSON. Comparing the whole tree also shows
  // that no temporary file stays behind.
  const auto rewritten =
      write_masking_map(local, "VKT_kelvorne_3.4.1_1765870000_uins", "fedcba9876543210", {}, nullptr);
  ASSERT_TRUE(rewritten) << rewritten.error().text;
  EXPECT_THAT(test::tree(store()),
              ElementsAre(Pair("VKT_kelvorne_3.4.1_1765870000_uins.map.json",
                               "{\"package\":\"VKT_kelvorne_3.4.1_1765870000_uins\",\"key\":\"fedcba9876543210\","
                               "\"values\":[\n]}\n")));
}

TEST_F(MaskingStoreTest, AMapThatCannotBeWrittenLeavesNeitherItNorItsTemporary) {
  // A folder under the map's name cannot be replaced by a file.
  test::write_text(store() / L"VKT_x.map.json\\inside.txt", "kept");
  // Taken once and compared after both kinds of refusal, so a leftover from any of the attempts
  // would show.
  const auto before = test::tree(store());
  const auto refused = write_masking_map(local, "VKT_x", "0123456789abcdef", some_map(), nullptr);
  EXPECT_FALSE(refused);
  EXPECT_EQ(test::tree(store()), before);
  // Names that would not stay one file in the store.
  for (const char* name : {"", ".", "..", "..\\VKT_x", "sub/VKT_x", "C:VKT_x", "VKT\nx"}) {
    // Prints the name with its control characters escaped, so the one with a line break stays
    // readable in a failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    EXPECT_FALSE(write_masking_map(local, name, "0123456789abcdef", some_map(), nullptr));
  }
  EXPECT_EQ(test::tree(store()), before);
}

// Puts the link at each level of the store in turn. For VKTTools its parent is the case's own
// folder; for VKTTools\masking a real VKTTools is made first, so the check has to reach the deeper
// folder as well.
TEST_F(MaskingStoreTest, ALinkAsAFolderOfTheStoreIsRefusedAndNothingIsWrittenBehindIt) {
  const fs::path victim = dir / L"victim";
  test::write_text(victim / L"keep.txt", "kept");
  for (const wchar_t* link_at : {L"VKTTools", L"VKTTools\\masking"}) {
    SCOPED_TRACE(fs::path(link_at).string());
    test::TempDir case_dir;
    const fs::path link = case_dir / link_at;
    ASSERT_TRUE(platform::create_directories(link.parent_path()));
    ASSERT_TRUE(test::make_unix_symlink(link, victim));

    const auto key = load_or_create_masking_key(case_dir.path(), nullptr);
    ASSERT_FALSE(key);
    // Any failure would leave the victim untouched, so the error must also be the one that names a
    // link on the way.
    EXPECT_TRUE(platform::is_link_on_the_way(key.error())) << key.error().text;
    const auto map = write_masking_map(case_dir.path(), "VKT_x", "0123456789abcdef", some_map(), nullptr);
    ASSERT_FALSE(map);
    EXPECT_TRUE(platform::is_link_on_the_way(map.error())) << map.error().text;
    test::remove_unix_symlink(link);
    EXPECT_THAT(test::tree(victim), ElementsAre(Pair("keep.txt", "kept")));
  }
}

// Converts to the form SetFileTime takes: 100-nanosecond ticks counted from 1601. The clock counts
// from 1970, so the constant adds the ticks between the two; the clock's zero thus becomes
// 116444736000000000.
void set_last_write(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                         when.time_since_epoch())
                         .count() +
                     116'444'736'000'000'000;
  // FILETIME holds the 64-bit count as two halves, the low one first.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, and this is also called for one. Only the
  // right to write attributes is asked for, as the content is not touched.
  const platform::unique_hfile file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(file) << path.string();
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

// The ages 89 and 91 days stand on either side of the limit. The other rows are all old enough, so
// only their names decide: the ending counts in any case, but must be the end of the name, and the
// key file is never a map.
TEST_F(MaskingStoreTest, OnlyMapsLastWrittenMoreThanNinetyDaysAgoAreRemoved) {
  using days = std::chrono::days;
  const auto now = std::chrono::system_clock::now();
  const struct {
    const wchar_t* name;
    days age;
    bool removed;
  } cases[] = {
      {L"VKT_a.map.json", days(89), false},
      {L"VKT_b.map.json", days(91), true},
      {L"VKT_c.map.json", days(200), true},
      {L"VKT_d.MAP.JSON", days(200), true},
      {L"key.bin", days(200), false},
      {L"notes.txt", days(200), false},
      {L"VKT_e.map.json.txt", days(200), false},
      {L"VKT_f.map.json\\inside.txt", days(200), false},
  };
  for (const auto& c : cases) {
    test::write_text(store() / c.name, "x");
    set_last_write(store() / c.name, now - c.age);
  }
  // Has to follow the loop, since creating inside.txt in the folder gives the folder a new write
  // time.
  set_last_write(store() / L"VKT_f.map.json", now - days(200));  // a folder, not a map

  // Gets the same now that the ages were counted from, so the time the test takes cannot shift a
  // file over the limit.
  remove_old_masking_maps(local, now, nullptr);
  for (const auto& c : cases) EXPECT_EQ(platform::exists(store() / c.name), !c.removed) << fs::path(c.name).string();
}

TEST_F(MaskingStoreTest, OldMapsBehindALinkAreLeftAlone) {
  const fs::path victim = dir / L"victim";
  test::write_text(victim / L"VKT_old.map.json", "x");
  // Old enough to be removed if the cleaning reached it, so its survival can only come from the
  // link not being followed.
  set_last_write(victim / L"VKT_old.map.json", std::chrono::system_clock::now() - std::chrono::days(200));
  // Makes only the upper folder: the link is to take the place of masking, which must therefore
  // still be free.
  ASSERT_TRUE(fs::create_directories(local / L"VKTTools"));
  ASSERT_TRUE(test::make_unix_symlink(store(), victim));
  remove_old_masking_maps(local, std::chrono::system_clock::now(), nullptr);
  test::remove_unix_symlink(store());
  EXPECT_TRUE(platform::exists(victim / L"VKT_old.map.json"));
}

}  // namespace
}  // namespace vkt
