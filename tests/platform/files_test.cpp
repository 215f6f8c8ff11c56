/*
 * Exercises the platform layer's file functions on the real file system: walking, removing,
 * creating, renaming and reading. Except for the descriptor test, which inspects a security
 * descriptor in memory, each test builds its own tree in a TempDir, makes the calls and checks the
 * returned Result, often with what is left on disk. Expected failures are told apart by the
 * system's error number, taken from os_code or from the "(os error N)" that ends the text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/shared_input_file.h"
#include "platform/utf.h"
#include "platform/walker.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

// Depth counts from 1 for the entries directly in the walked folder. With max_depth 3, a\b\c at
// depth 3 is still reported, but a\b\c\d at depth 4 is not, although the handler answers descend
// for c.
TEST(Walker, VisitsDepthFirstAndStopsAtTheDepthLimit) {
  test::TempDir dir;
  test::write_text(dir / L"a\\b\\c\\d\\deep.txt", "");
  test::write_text(dir / L"a\\top.txt", "");
  test::write_text(dir / L"z.txt", "");

  std::vector<std::pair<std::string, size_t>> seen;
  ASSERT_TRUE(walk(dir.path(), {.max_depth = 3}, [&](const WalkEntry& e) -> Result<WalkAction> {
    seen.emplace_back(path_text(e.entry.path.lexically_relative(dir.path())), e.depth);
    return WalkAction::descend;
  }));
  // A folder's content follows the folder itself, before its next sibling.
  const auto a = std::ranges::find(seen, std::pair<std::string, size_t>{"a", 1});
  ASSERT_NE(a, seen.end());
  ASSERT_LE(a + 4, seen.end());
  // The three entries below a (a\b, a\b\c and a\top.txt) must fill the three places right after
  // it; their order among themselves is left open here.
  EXPECT_TRUE(std::all_of(a + 1, a + 4, [](const auto& e) { return e.first.starts_with("a\\"); }));
  // Sorted because the order of siblings is not under test; from here on only the set of entries
  // and their depths count.
  std::ranges::sort(seen);
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"a", 1}, {"a\\b", 2}, {"a\\b\\c", 3}, {"a\\top.txt", 2}, {"z.txt", 1}};
  EXPECT_EQ(seen, expected);
}

TEST(Walker, ListingErrorsNameThePath) {
  test::TempDir dir;
  auto walked = walk(dir / L"missing", {}, [](const WalkEntry&) -> Result<WalkAction> { return WalkAction::descend; });
  ASSERT_FALSE(walked);
  // rfind starting at position 0 can match only at the start of the text, so a result of 0 means
  // the text begins with this prefix.
  EXPECT_EQ(walked.error().text.rfind("IO error for operation on " + path_text(dir / L"missing") + ": ", 0), 0u)
      << walked.error().text;
  // Error 3 is ERROR_PATH_NOT_FOUND, the answer to listing a folder that does not exist.
  EXPECT_TRUE(walked.error().text.ends_with("(os error 3)")) << walked.error().text;
}

// A folder that cannot be listed when the walk reaches it (here: gone by then) goes to the
// handler with the system's error, and the walk goes on with the next entries; without a
// handler it ends the walk.
TEST(Walker, AnUnlistableFolderGoesToTheHandlerAndTheWalkGoesOn) {
  test::TempDir dir;
  test::write_text(dir / L"a\\gone\\inside.txt", "");
  test::write_text(dir / L"a\\z.txt", "");
  test::write_text(dir / L"b\\later.txt", "");
  // Makes a handler that records into the vector it is given, so that both walks below behave
  // alike but keep separate records.
  const auto visit = [&](std::vector<std::string>& seen) {
    return [&](const WalkEntry& e) -> Result<WalkAction> {
      seen.push_back(path_text(e.entry.path.lexically_relative(dir.path())));
      // The folder is removed after it has been reported but before the walk acts on descend, so
      // listing it is bound to fail.
      if (e.entry.name == L"gone" && !remove_tree(e.entry.path)) return fail("cannot prepare the case");
      return WalkAction::descend;
    };
  };
  std::vector<std::pair<fs::path, unsigned long>> unlistable;
  std::vector<std::string> seen;
  const auto walked =
      walk(dir.path(), {.unlistable_folder = [&](const fs::path& folder, const Error& error) {
                         unlistable.emplace_back(folder, error.os_code);
                       }},
           visit(seen));
  ASSERT_TRUE(walked) << walked.error().text;
  EXPECT_EQ(unlistable, (std::vector<std::pair<fs::path, unsigned long>>{{dir / L"a\\gone", ERROR_PATH_NOT_FOUND}}));
  std::ranges::sort(seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a\\gone", "a\\z.txt", "b", "b\\later.txt"}));

  // The first walk deleted gone, so it is made again for the walk without a handler.
  test::write_text(dir / L"a\\gone\\inside.txt", "");
  std::vector<std::string> unhandled_seen;
  const auto unhandled = walk(dir.path(), {}, visit(unhandled_seen));
  ASSERT_FALSE(unhandled);
  EXPECT_TRUE(unhandled.error().text.starts_with("IO error for operation on " + path_text(dir / L"a\\gone") + ": "))
      << unhandled.error().text;
}

TEST(RemoveTree, DeletesEverythingIncludingReadOnlyFilesAndReportsHeldFiles) {
  test::TempDir dir;
  test::write_text(dir / L"t\\a\\b.txt", "x");
  test::write_text(dir / L"t\\ro.txt", "x");
  // Windows refuses to delete a file that has this attribute, so remove_tree has to deal with it
  // first.
  SetFileAttributesW((dir / L"t\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(remove_tree(dir / L"t"));
  EXPECT_FALSE(platform::exists(dir / L"t"));

  test::write_text(dir / L"u\\held.txt", "x");
  unique_hfile held = test::lock_file(dir / L"u\\held.txt");
  auto removed = remove_tree(dir / L"u");
  held.reset();
  ASSERT_FALSE(removed);
  // Error 32 is ERROR_SHARING_VIOLATION, caused by the handle still open during the removal.
  EXPECT_TRUE(removed.error().text.ends_with("(os error 32)")) << removed.error().text;
}

// Read while another program writes the file and may delete it, as the event log service does.
TEST(SharedInputFile, ReadsAFileAnotherProgramWritesAndNamesAMissingOne) {
  test::TempDir dir;
  const fs::path path = dir / L"System.evtx";
  test::write_text(path, "records so far");
  // The writer holds write and delete access while the file is read. A reader whose own share mode
  // lacked FILE_SHARE_WRITE or FILE_SHARE_DELETE would be refused with a sharing violation,
  // whatever the writer shares.
  const unique_hfile writer(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  auto file = SharedInputFile::open(path);
  ASSERT_TRUE(file) << file.error().text;
  const auto content = file->read_all();
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "records so far");

  const auto missing = SharedInputFile::open(dir / L"missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.ends_with("(os error 2)")) << missing.error().text;
}

TEST(Files, CreateDirectoriesAndExistenceQueries) {
  test::TempDir dir;
  ASSERT_TRUE(platform::create_directories(dir / L"x\\y\\z"));
  ASSERT_TRUE(platform::create_directories(dir / L"x\\y\\z"));  // existing is fine
  EXPECT_TRUE(platform::is_directory(dir / L"x\\y"));
  test::write_text(dir / L"f", "");
  EXPECT_TRUE(platform::is_file(dir / L"f"));
  EXPECT_FALSE(platform::is_file(dir / L"x"));
  EXPECT_FALSE(platform::exists(dir / L"nothing"));
  // f is a file, so no folder can be made below it.
  EXPECT_FALSE(platform::create_directories(dir / L"f\\sub"));
}

// A folder made new never takes over what exists at its name, whatever its access list.
TEST(CreateNewDirectory, RefusesAnExistingName) {
  test::TempDir dir;
  for (const auto access : {FolderAccess::inherited, FolderAccess::administrators_only}) {
    const fs::path folder = dir / (access == FolderAccess::inherited ? L"plain" : L"private");
    ASSERT_TRUE(create_new_directory(folder, access));
    EXPECT_TRUE(platform::is_directory(folder));
    // Unlike create_directories, a second call for the same name is an error, with either kind of
    // access.
    const auto again = create_new_directory(folder, access);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().os_code, static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
  }
  test::write_text(dir / L"a file", "x");
  EXPECT_FALSE(create_new_directory(dir / L"a file", FolderAccess::inherited));
}

// What an elevated run's staging folder is created with. Wine keeps only part of a file's
// access list, so the descriptor itself is checked: exactly Administrators and SYSTEM with full
// access, inherited by everything inside, nothing taken from the parent, and the group as owner.
TEST(CreateNewDirectory, AnAdministratorsOnlyFolderGrantsExactlyAdministratorsAndSystem) {
  const auto descriptor = administrators_only_descriptor();
  ASSERT_TRUE(descriptor) << descriptor.error().text;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor->get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the temporary folder";
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor->get(), &owner, &owner_defaulted));
  EXPECT_TRUE(owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) << "owned by the Administrators group";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted));
  // A descriptor without an access list, or with a null one, grants everyone full access, so both
  // the flag and the pointer are required.
  ASSERT_TRUE(present && dacl);
  std::vector<WELL_KNOWN_SID_TYPE> granted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // Checked before the mask and SID are read, because the cast above fits only this type of
    // entry.
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    // The SID is stored inside the entry itself and SidStart is its first DWORD, so the address of
    // that field is the SID.
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const auto type : {WinBuiltinAdministratorsSid, WinLocalSystemSid})
      if (IsWellKnownSid(sid, type)) granted.push_back(type);
  }
  // An entry for another account would add nothing to granted, so the number of entries is checked
  // too.
  EXPECT_EQ(dacl->AceCount, 2u);
  EXPECT_EQ(granted, (std::vector<WELL_KNOWN_SID_TYPE>{WinBuiltinAdministratorsSid, WinLocalSystemSid}));
}

TEST(RenameFile, ReplacesTheTargetAndDeleteFileRemovesOnlyFiles) {
  test::TempDir dir;
  test::write_text(dir / L"new.partial", "complete");
  test::write_text(dir / L"old.zip", "earlier");
  // The target already exists with other content, which the rename must replace.
  ASSERT_TRUE(rename_file(dir / L"new.partial", dir / L"old.zip"));
  EXPECT_EQ(test::read_text(dir / L"old.zip"), "complete");
  EXPECT_FALSE(platform::exists(dir / L"new.partial"));
  ASSERT_TRUE(delete_file(dir / L"old.zip"));
  EXPECT_FALSE(platform::exists(dir / L"old.zip"));
  ASSERT_TRUE(platform::create_directories(dir / L"folder"));
  EXPECT_FALSE(delete_file(dir / L"folder"));
  EXPECT_FALSE(delete_file(dir / L"missing"));
}

}  // namespace
}  // namespace vkt::platform
