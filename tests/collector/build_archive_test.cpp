// The collection archive is whole under its own name or not there at all: it is written under a
// partial name and renamed once complete; a failure or a stop at any piece removes the partial
// file.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collector/archive_build.h"
#include "collector/existing_package.h"
#include "platform/files.h"
#include "platform/shared_input_file.h"
#include "seal/sealed_reader.h"
#include "zip/input_file.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "platform/walker.h"
#include "support/archive_entry.h"
#include "support/file_holder.h"
#include "support/import_patch.h"
#include "support/test_support.h"
#include "support/zip_listing.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

class BuildArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_text(staging / L"AppList.txt", "apps");
    test::write_text(staging / L"SystemInfo.txt", std::string(300'000, 's'));
    for (int i = 0; i < 4; ++i)
      test::write_text(staging / L"EVTX" / (L"log" + std::to_wstring(i) + L".evtx"), std::string(200'000, 'e'));
    ASSERT_TRUE(platform::create_directories(save));
  }

  Result<zip::WrittenArchive> build(ByteProgress::Check keep_going = {}, ByteProgress::Report progress = {},
                                    std::function<std::string(std::span<const zip::WrittenEntry>)> manifest = {}) {
    return build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues, std::move(progress),
                          std::move(keep_going), std::move(manifest)});
  }

  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    if (auto entries = platform::list_directory(save))
      for (const auto& entry : *entries) names.push_back(platform::to_utf8(entry.name));
    return names;
  }

  test::TempDir staging, root;
  fs::path save = root / L"Desktop";
  std::vector<InstalledSoftware> installed;
  TargetTable targets = make_target_table();
  std::vector<std::string> issues{"one issue"};
};

TEST_F(BuildArchiveTest, ACompleteArchiveReplacesOneOfTheSameNameAndLeavesNoPartialFile) {
  test::write_text(save / L"VKT_x_1_uins.zip", "an older archive");
  ASSERT_TRUE(build());
  EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip"});
  const auto names = test::central_directory_names(test::read_text(save / L"VKT_x_1_uins.zip"));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "skipped_files.txt");
}

// Sealed as it is written: the size and the SHA-256 are the sealed file's, its "_2" name keeps
// ".zip.age", and the ZIP inside is the one an unsealed run writes.
TEST_F(BuildArchiveTest, ASealedArchiveIsTheSealOfTheSameZip) {
  const auto identity = seal::parse_identity("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX");
  ASSERT_TRUE(identity);
  const fs::path sealed_path = save / L"VKT_x_1_uins.zip.age";
  const auto written = build_archive({sealed_path, staging.path(), installed, targets, issues, {}, {}, {},
                                      {}, {seal::Recipient{identity->recipient}}});
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip.age"});
  EXPECT_EQ(numbered_archive_path(sealed_path, 2), save / L"VKT_x_1_uins_2.zip.age");
  const std::string sealed = test::read_text(sealed_path);
  EXPECT_EQ(written->size, sealed.size());
  zip::Sha256 digest;
  digest.update(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size());
  EXPECT_EQ(written->sha256, digest.finish());

  auto file = zip::InputFile::open(sealed_path);
  ASSERT_TRUE(file);
  const std::uint64_t size = file->size();
  auto reader = seal::SealedReader::open(std::move(*file).take_reads(), size, std::span(&*identity, 1));
  ASSERT_TRUE(reader) << reader.error().text;
  std::string plain(static_cast<size_t>(reader->size()), '\0');
  ASSERT_TRUE(reader->read_at(0, std::span(reinterpret_cast<unsigned char*>(plain.data()), plain.size())));
  const auto names = test::central_directory_names(plain);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "installlocation.txt");
  EXPECT_EQ(names.back(), "skipped_files.txt");
}

// The manifest is made from what the writer recorded of every entry before it, and goes last.
TEST_F(BuildArchiveTest, TheManifestComesLastAndIsMadeFromEveryEntryBeforeIt) {
  // Kept as text: the writer's names are valid only until the next entry starts.
  struct Given {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
  };
  std::vector<Given> given;
  std::string manifest;
  const auto built = build({}, {}, [&](std::span<const zip::WrittenEntry> entries) {
    for (const auto& entry : entries) given.push_back({std::string(entry.name), entry.size, entry.crc32});
    manifest = "{\"entries\":" + std::to_string(entries.size()) + "}";
    return manifest;
  });
  ASSERT_TRUE(built) << built.error().text;
  const std::string file = test::read_text(save / L"VKT_x_1_uins.zip");
  const auto listed = test::central_directory_entries(file);
  ASSERT_EQ(listed.size(), given.size() + 1);
  EXPECT_EQ(listed.back().name, "manifest.json");
  EXPECT_EQ(listed.back().size, manifest.size());
  EXPECT_EQ(given.back().name, "skipped_files.txt");
  EXPECT_EQ(given.back().size, std::string("one issue\n").size());
  for (size_t i = 0; i < given.size(); ++i) {
    EXPECT_EQ(given[i].name, listed[i].name);
    EXPECT_EQ(given[i].size, listed[i].size) << given[i].name;
  }
  const auto system_info = std::ranges::find(given, "SystemInfo.txt", &Given::name);
  ASSERT_NE(system_info, given.end());
  const std::string content(300'000, 's');
  EXPECT_EQ(system_info->crc32, crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
  EXPECT_EQ(built->entries, listed.size());
  EXPECT_EQ(built->size, file.size());
}

TEST_F(BuildArchiveTest, AFailureOrAStopAtAnyPieceLeavesNothingInTheSaveFolder) {
  for (int stop_at = 1; stop_at <= 6; ++stop_at) {
    SCOPED_TRACE("stopped at piece " + std::to_string(stop_at));
    int pieces = 0;
    const auto built = build([&]() -> Result<void> {
      if (++pieces >= stop_at) return fail("sending on a closed channel");
      return {};
    });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text, "sending on a closed channel");
    EXPECT_TRUE(saved().empty());
  }

  const auto window_gone = build({}, [](float) -> Result<void> { return fail("sending on a closed channel"); });
  ASSERT_FALSE(window_gone);
  EXPECT_TRUE(saved().empty());

  // A staged file that another program holds without sharing, after others have been packed.
  const auto held = test::lock_file(staging / L"EVTX" / L"log2.evtx");
  ASSERT_TRUE(held);
  const auto unreadable = build();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text.ends_with("(os error 32)")) << unreadable.error().text;
  EXPECT_TRUE(saved().empty());
}

TEST_F(BuildArchiveTest, PartialArchivesOfKilledRunsAreRemovedAndNothingElse) {
  test::write_text(save / L"VKT_a_1_uins.zip.partial", "cut short");
  test::write_text(save / L"VKT_b_2_ins.zip.age.partial", "cut short");
  test::write_text(save / L"VKT_c_3_uins.zip", "a package");
  test::write_text(save / L"VKT_e.zip.age.bak", "not a partial archive");
  test::write_text(save / L"notes.zip.partial", "not ours");
  ASSERT_TRUE(platform::create_directories(save / L"VKT_d.zip.partial"));
  EXPECT_EQ(find_existing_package_in(save), std::optional<std::string>("VKT_c_3_uins.zip"))
      << "a partial archive is never taken for a package";
  auto removed = remove_partial_archives(save);
  std::ranges::sort(removed);
  EXPECT_EQ(removed, (std::vector<fs::path>{save / L"VKT_a_1_uins.zip.partial", save / L"VKT_b_2_ins.zip.age.partial"}));
  auto left = saved();
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"VKT_c_3_uins.zip", "VKT_d.zip.partial", "VKT_e.zip.age.bak",
                                            "notes.zip.partial"}));
}

// A scanner on the desktop opens every new file the moment its writer lets go, without delete
// sharing. The archive is renamed through its own handle before that moment; that the handle was
// used shows in nobody being able to open the partial file meanwhile.
TEST_F(BuildArchiveTest, TheCompleteArchiveIsRenamedThroughItsHandleBeforeAnyoneCanOpenIt) {
  test::FileHolder scanner({save}, [](const fs::path&) { return true; }, std::chrono::seconds(1));
  int renames = 0;
  PackingOptions packing;
  packing.rename_open = [&](zip::ArchiveFile& file, const fs::path& to, bool replace) {
    ++renames;
    EXPECT_FALSE(platform::SharedInputFile::open(file.path())) << "the partial file is shared with nobody";
    return file.rename(to, replace);
  };
  const auto built = build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues}, packing);
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(built->path, save / L"VKT_x_1_uins.zip");
  EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip"});
}

// Where the file system refuses the rename through a handle, the archive is closed and renamed by
// path: a scanner that opens it in between and lets go a second later costs a wait, not the run.
TEST_F(BuildArchiveTest, AnArchiveHeldBetweenItsCloseAndItsRenameIsRenamedOnceLetGo) {
  PackingOptions packing;
  packing.rename_open = [](zip::ArchiveFile&, const fs::path&, bool) -> Result<void> {
    return fail(os_error(ERROR_INVALID_PARAMETER));
  };
  std::optional<test::FileHolder> scanner;
  packing.after_close = [&](const fs::path& closed) {
    scanner.emplace(std::vector<fs::path>{save}, [closed](const fs::path& file) { return file == closed; },
                    std::chrono::seconds(1));
    while (scanner->held().empty()) Sleep(1);
  };
  test::CapturedStdout out;
  const auto built = build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues}, packing);
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_EQ(built->path, save / L"VKT_x_1_uins.zip");
  EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip"});
  EXPECT_THAT(out.text(), testing::HasSubstr("INFO: The archive was held by another program after it was written"));
  EXPECT_EQ(test::central_directory_names(test::read_text(save / L"VKT_x_1_uins.zip")).back(), "skipped_files.txt");
}

// An earlier archive of the same name that another program holds open cannot be replaced (Windows
// refuses it, Wine does not: the stand-in answers as Windows does). The new archive is kept under
// the next free name instead of being lost, and the earlier one is left as it was.
TEST_F(BuildArchiveTest, AnEarlierArchiveHeldOpenKeepsTheNewOneUnderTheNextFreeName) {
  test::write_text(save / L"VKT_x_1_uins.zip", "an older archive");
  test::write_text(save / L"VKT_x_1_uins_2.zip", "another older archive");
  PackingOptions packing;
  packing.rename_open = [&](zip::ArchiveFile& file, const fs::path& to, bool replace) -> Result<void> {
    if (to == save / L"VKT_x_1_uins.zip") return fail(os_error(ERROR_ACCESS_DENIED));
    return file.rename(to, replace);
  };
  test::CapturedStdout out;
  auto earlier_held = test::lock_file(save / L"VKT_x_1_uins.zip");
  ASSERT_TRUE(earlier_held);
  const auto built = build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues}, packing);
  earlier_held.reset();
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_EQ(built->path, save / L"VKT_x_1_uins_3.zip") << "the _2 name is taken and is not replaced";
  EXPECT_EQ(test::read_text(save / L"VKT_x_1_uins.zip"), "an older archive");
  EXPECT_EQ(test::read_text(save / L"VKT_x_1_uins_2.zip"), "another older archive");
  EXPECT_EQ(test::central_directory_names(test::read_text(save / L"VKT_x_1_uins_3.zip")).back(), "skipped_files.txt");
  EXPECT_THAT(out.text(), testing::HasSubstr("the new archive is kept as"));
  auto names = saved();
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"VKT_x_1_uins.zip", "VKT_x_1_uins_2.zip", "VKT_x_1_uins_3.zip"}));
}

// Refused as if held while no earlier archive of the name exists, or one exists that nobody
// holds: that is no reason for another name. The run fails at once, with nothing left behind.
TEST_F(BuildArchiveTest, ARefusedRenameTakesAnotherNameOnlyForAnEarlierArchiveThatIsHeld) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier archive that nobody holds" : "no earlier archive");
    if (earlier) test::write_text(save / L"VKT_x_1_uins.zip", "an older archive");
    std::vector<fs::path> tried;
    PackingOptions packing;
    packing.rename_open = [&](zip::ArchiveFile&, const fs::path& to, bool) -> Result<void> {
      tried.push_back(to);
      return fail(os_error(ERROR_ACCESS_DENIED));
    };
    packing.sleep = [](std::chrono::milliseconds) { ADD_FAILURE() << "nothing holds a file that is still open"; };
    test::CapturedStdout out;
    const auto built = build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues}, packing);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().os_code, static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(tried, std::vector<fs::path>{save / L"VKT_x_1_uins.zip"});
    EXPECT_EQ(saved(), earlier ? std::vector<std::string>{"VKT_x_1_uins.zip"} : std::vector<std::string>{});
  }
}

// Renamed by path (the file system refused the handle), the closed archive may be held by a
// scanner for a while: it is waited for under its own name, never taken for an earlier archive
// that is held (no "_2" name, no such warning), and the whole wait is capped. The waits are
// counted, not slept: the scanner lets go once they add up to its time.
TEST_F(BuildArchiveTest, AnArchiveHeldAfterItsCloseIsWaitedForUnderItsOwnNameForAtMostTheLimit) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::chrono::milliseconds held;
    bool published;
  };
  const Case cases[] = {
      {"held for 31 s", 31s, true},
      {"held for good", 24h, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_text(save / L"VKT_x_1_uins.zip", "an older archive, which nobody holds");
    platform::unique_hfile scanner;
    std::chrono::milliseconds slept{0};
    PackingOptions packing;
    packing.rename_open = [](zip::ArchiveFile&, const fs::path&, bool) -> Result<void> {
      return fail(os_error(ERROR_INVALID_PARAMETER));
    };
    packing.after_close = [&](const fs::path& closed) {
      scanner = test::lock_file(closed);
      ASSERT_TRUE(scanner);
    };
    packing.sleep = [&](std::chrono::milliseconds pause) {
      slept += pause;
      if (slept >= c.held) scanner.reset();
    };
    test::CapturedStdout out;
    const auto built = build_archive({save / L"VKT_x_1_uins.zip", staging.path(), installed, targets, issues}, packing);
    scanner.reset();
    EXPECT_THAT(out.text(), testing::Not(testing::HasSubstr("the new archive is kept as")));
    EXPECT_FALSE(fs::exists(save / L"VKT_x_1_uins_2.zip"));
    if (c.published) {
      ASSERT_TRUE(built) << built.error().text;
      EXPECT_EQ(built->path, save / L"VKT_x_1_uins.zip");
      EXPECT_EQ(test::central_directory_names(test::read_text(save / L"VKT_x_1_uins.zip")).back(), "skipped_files.txt");
      EXPECT_GE(slept, c.held);
      EXPECT_LT(slept, c.held + 2s) << "tried again at least every 2 s";
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().os_code, static_cast<unsigned long>(ERROR_SHARING_VIOLATION)) << built.error().text;
      EXPECT_EQ(slept, publication_wait_limit) << "the whole wait, every name included";
      EXPECT_EQ(test::read_text(save / L"VKT_x_1_uins.zip"), "an older archive, which nobody holds");
      // Closed and held, it could be neither renamed nor deleted: the next run's sweep takes it.
      EXPECT_EQ(remove_partial_archives(save), std::vector<fs::path>{save / L"VKT_x_1_uins.zip.partial"});
    }
    EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip"});
  }
}

// The archive is on disk before it takes its final name: a package under its own name is never
// one whose last bytes a power cut could still lose. The calls are seen in the order made.
struct FileCalls {
  static std::vector<std::string>& made() {
    static std::vector<std::string> calls;
    return calls;
  }
  // The system's own functions: a call by name from here would go through the patch again.
  template <class Function>
  static Function* original(const char* name) {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
  }
  static BOOL WINAPI flush(HANDLE file) {
    made().push_back("flush");
    return original<decltype(FlushFileBuffers)>("FlushFileBuffers")(file);
  }
  static BOOL WINAPI set_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    made().push_back(kind == FileRenameInfo        ? "rename"
                     : kind == FileDispositionInfo ? (static_cast<FILE_DISPOSITION_INFO*>(info)->DeleteFile ? "discard"
                                                                                                            : "keep")
                                                   : "set information");
    return original<decltype(SetFileInformationByHandle)>("SetFileInformationByHandle")(file, kind, info, size);
  }
};

// The partial file is marked for deletion first of all, and kept only just before its rename;
// the rename itself is flushed too, so that a power cut cannot bring back the partial name.
TEST_F(BuildArchiveTest, TheArchiveIsFlushedToDiskBeforeItIsRenamed) {
  FileCalls::made().clear();
  {
    const test::ImportPatch flush("FlushFileBuffers", reinterpret_cast<void*>(&FileCalls::flush));
    const test::ImportPatch rename("SetFileInformationByHandle", reinterpret_cast<void*>(&FileCalls::set_information));
    ASSERT_TRUE(flush.patched() && rename.patched());
    ASSERT_TRUE(build());
  }
  const auto& calls = FileCalls::made();
  const auto renamed = std::ranges::find(calls, "rename");
  ASSERT_NE(renamed, calls.end()) << "renamed through its handle";
  EXPECT_NE(std::find(calls.begin(), renamed, "flush"), renamed) << "flushed before the rename";
  EXPECT_NE(std::find(renamed, calls.end(), "flush"), calls.end()) << "and after it";
  const auto marked = std::ranges::find_if(calls, [](const std::string& call) { return call != "flush"; });
  ASSERT_NE(marked, calls.end());
  EXPECT_EQ(*marked, "discard") << "marked for deletion before anything else is set";
  ASSERT_GE(renamed - calls.begin(), 2);
  EXPECT_EQ(std::vector<std::string>(renamed - 2, renamed + 1),
            (std::vector<std::string>{"keep", "set information", "rename"}))
      << "kept and shown just before";
  EXPECT_EQ(std::ranges::count(calls, "discard"), 1) << "and not marked again";
  EXPECT_EQ(saved(), std::vector<std::string>{"VKT_x_1_uins.zip"});
}

// A file of `size` bytes that takes no room on disk: its end set, nothing written.
void make_sparse_file(const fs::path& path, std::uint64_t size) {
  const platform::unique_hfile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << GetLastError();
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get())) << GetLastError();
}

// An entry's headers go out before its data, so a file needs ZIP64 sizes from what its listing
// says: the listed size must reach the writer, for every way a staged file is found (by its
// fixed name, as an ".xml" file, in a walked folder). The files are listed at exactly the hint,
// or one byte below it, and shrink to a line before they are read, which keeps the packing
// quick; the form of their central records still shows what the listing announced.
// Profile files that their application changes while they are packed. One appended to gives the
// part it had when opened, read back whole against its CRC; one cut short is left out, named in
// the issues and in "skipped_files.txt", and the files after it are packed as usual.
TEST_F(BuildArchiveTest, AProfileFileChangedWhileItIsPackedGivesAConsistentEntryOrNone) {
  const fs::path profile = root / L"roaming" / L"Kelvorne";
  std::string bytes;
  for (std::uint32_t x = 3; bytes.size() < 3'000'000; x = x * 1103515245u + 12345u) bytes += static_cast<char>(x >> 16);
  for (const wchar_t* name : {L"growing.log", L"shrinking.log"}) test::write_text(profile / name, bytes);
  test::write_text(profile / L"after.txt", "after");
  auto listed = list_files(profile);
  ASSERT_TRUE(listed);
  // Where each profile file's bytes lie in the profiles' count, in the listing's order.
  struct Span {
    std::wstring name;
    double start = 0, end = 0;
  };
  std::vector<Span> spans;
  double total = 0;
  for (const auto& file : listed->files) {
    spans.push_back({file.relative, total, total + static_cast<double>(file.size)});
    total += static_cast<double>(file.size);
  }
  ProfileListing profiles;
  profiles.emplace("Kelvorne", std::move(*listed));
  // While a file is being packed (the count inside its bytes, so it is open and partly read), its
  // application appends to it or cuts it short.
  std::set<std::wstring> changed;
  const auto change_what_is_being_read = [&](float fraction) -> Result<void> {
    const double done = fraction * total;
    for (const auto& span : spans) {
      if (span.name == L"after.txt" || changed.contains(span.name) || done <= span.start || done >= span.end) continue;
      platform::unique_hfile writer(CreateFileW((profile / span.name).c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(writer);
      if (span.name == L"growing.log") {
        EXPECT_NE(SetFilePointer(writer.get(), 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(writer.get(), "appended", 8, &written, nullptr));
      } else {
        EXPECT_TRUE(SetEndOfFile(writer.get()));  // at its start: nothing left
      }
      changed.insert(span.name);
    }
    return {};
  };
  const fs::path archive = save / L"VKT_x_1_uins.zip";
  test::CapturedStdout console;
  auto build = ArchiveBuild::start(partial_archive_path(archive), {});
  ASSERT_TRUE(build) << build.error().text;
  ASSERT_TRUE(build->pack_profiles(std::move(profiles), targets, {}, nullptr, change_what_is_being_read));
  const auto built = build->finish({archive, staging.path(), installed, targets, issues});
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_EQ(changed, (std::set<std::wstring>{L"growing.log", L"shrinking.log"}));

  const auto names = test::central_directory_names(test::read_text(archive));
  EXPECT_THAT(names, testing::IsSupersetOf({"Kelvorne/APPDATA/growing.log", "Kelvorne/APPDATA/after.txt"}));
  EXPECT_THAT(names, testing::Not(testing::Contains("Kelvorne/APPDATA/shrinking.log")));
  EXPECT_TRUE(test::archive_entry_text(archive, "Kelvorne/APPDATA/growing.log") == bytes) << "the part it had when opened";
  EXPECT_EQ(test::archive_entry_text(archive, "Kelvorne/APPDATA/after.txt"), "after");
  const std::string left_out = "Failed to copy: " + platform::path_text(profile / L"shrinking.log") +
                               " - the file became shorter while it was packed";
  EXPECT_EQ(issues, (std::vector<std::string>{"one issue", left_out}));
  EXPECT_EQ(test::archive_entry_text(archive, "skipped_files.txt"), "one issue\n" + left_out + "\n");
  EXPECT_THAT(console.lines(), testing::Contains("WARNING: Left out of the archive: " +
                                                 platform::quoted(profile / L"shrinking.log") +
                                                 " - the file became shorter while it was packed"));
}

// The profiles are packed as soon as they are listed, before the reports exist: their data lie
// first in the file, while the central directory and the manifest keep the archive's order, each
// profile after its target's service log.
TEST_F(BuildArchiveTest, TheProfilesArePackedFirstAndListedAfterTheirServiceLogs) {
  ProfileListing profiles;
  for (const std::wstring product : {L"Kelvorne", L"ORVYN"}) {
    const fs::path profile = root / L"roaming" / product;
    test::write_text(profile / L"settings.ini", "settings of " + platform::to_utf8(product));
    test::write_text(profile / L"logs" / L"app.log", "log");
    auto listed = list_files(profile);
    ASSERT_TRUE(listed);
    profiles.emplace(platform::to_utf8(product), std::move(*listed));
  }
  const fs::path archive = save / L"VKT_x_1_uins.zip";
  auto build = ArchiveBuild::start(partial_archive_path(archive), {});
  ASSERT_TRUE(build) << build.error().text;
  ASSERT_TRUE(build->pack_profiles(std::move(profiles), targets, {}));
  EXPECT_FALSE(build->pack_profiles({}, targets, {})) << "once per build";
  // Made while the profiles are packed.
  test::write_text(staging / L"dxdiag_output.txt", "dxdiag");
  test::write_text(staging / L"ORVYN_service.log", "orvyn service");
  test::write_text(staging / L"Kelvorne_service.log", "kelvorne service");
  std::vector<std::string> told;
  const auto built = build->finish({archive, staging.path(), installed, targets, issues, {}, {},
                                    [&](std::span<const zip::WrittenEntry> entries) {
                                      for (const auto& entry : entries) told.emplace_back(entry.name);
                                      return std::string("{}");
                                    }});
  ASSERT_TRUE(built) << built.error().text;

  // The targets in their table's order.
  std::vector<std::string> expected = {"installlocation.txt", "dxdiag_output.txt", "AppList.txt",    "SystemInfo.txt",
                                       "EVTX/log0.evtx",      "EVTX/log1.evtx",    "EVTX/log2.evtx", "EVTX/log3.evtx"};
  std::vector<std::string> profile_entries;
  for (const auto& [key, target] : targets) {
    expected.push_back(target.name + "/service.log");
    for (const char* name : {"/APPDATA/logs/app.log", "/APPDATA/settings.ini"}) {
      expected.push_back(target.name + name);
      profile_entries.push_back(target.name + name);
    }
  }
  expected.insert(expected.end(), {"skipped_files.txt", "manifest.json"});
  const std::string file = test::read_text(archive);
  const auto listed = test::central_directory_names(file);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(told, std::vector<std::string>(listed.begin(), listed.end() - 1)) << "the manifest's order";
  const auto in_file = test::names_in_file_order(file);
  EXPECT_EQ(std::vector<std::string>(in_file.begin(), in_file.begin() + 4), profile_entries);
  EXPECT_EQ(test::archive_entry_text(archive, "ORVYN/APPDATA/settings.ini"), "settings of ORVYN");
  EXPECT_EQ(test::archive_entry_text(archive, "Kelvorne/service.log"), "kelvorne service");
}

// Waiting for the profiles, the packing's progress moves by the bytes they have packed, before
// the reports' bytes are counted (the profiles here are slowed to take about a second).
TEST_F(BuildArchiveTest, WhileTheProfilesArePackedTheProgressMovesByTheirBytes) {
  const fs::path profile = root / L"roaming" / L"Kelvorne";
  for (int i = 0; i < 200; ++i) test::write_text(profile / (std::to_wstring(i) + L".txt"), std::string(10'000, 'p'));
  auto listed = list_files(profile);
  ASSERT_TRUE(listed);
  ProfileListing profiles;
  profiles.emplace("Kelvorne", std::move(*listed));
  const fs::path archive = save / L"VKT_x_1_uins.zip";
  auto build = ArchiveBuild::start(partial_archive_path(archive), {});
  ASSERT_TRUE(build);
  ASSERT_TRUE(build->pack_profiles(std::move(profiles), targets, []() -> Result<void> {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  }));
  std::vector<float> told;
  const auto built = build->finish({archive, staging.path(), installed, targets, issues, [&](float fraction) -> Result<void> {
                                      told.push_back(fraction);
                                      return {};
                                    }});
  ASSERT_TRUE(built) << built.error().text;
  // The profiles' share of every byte: 2,000,000 of 2,000,000 + 4 + 300,000 + 4 x 200,000.
  const float profiles_share = 2'000'000.0f / 3'100'004.0f;
  const auto while_packing = std::ranges::count_if(told, [&](float f) { return f < profiles_share - 0.05f; });
  EXPECT_GE(while_packing, 3) << "moved while the profiles were packed";
  EXPECT_TRUE(std::ranges::is_sorted(told));
  ASSERT_FALSE(told.empty());
  EXPECT_FLOAT_EQ(told.back(), 1.0f);
}

// A build given up while its profiles are packed (the run stopped or failed meanwhile) stops the
// packing and leaves nothing; one whose packing is stopped fails with that stop, and leaves
// nothing either.
TEST_F(BuildArchiveTest, ABuildGivenUpOrStoppedWhileItsProfilesArePackedLeavesNothing) {
  std::string bytes;
  for (std::uint32_t x = 5; bytes.size() < 100'000; x = x * 1103515245u + 12345u) bytes += static_cast<char>(x >> 16);
  const fs::path profile = root / L"roaming" / L"Kelvorne";
  for (int i = 0; i < 200; ++i) test::write_text(profile / (std::to_wstring(i) + L".bin"), bytes);
  const fs::path archive = save / L"VKT_x_1_uins.zip";
  const auto listing = [&] {
    ProfileListing profiles;
    auto listed = list_files(profile);
    EXPECT_TRUE(listed);
    if (listed) profiles.emplace("Kelvorne", std::move(*listed));
    return profiles;
  };

  std::atomic<int> reports = 0;
  {
    auto build = ArchiveBuild::start(partial_archive_path(archive), {});
    ASSERT_TRUE(build);
    std::atomic<bool> first_piece = false;
    ASSERT_TRUE(build->pack_profiles(listing(), targets, {}, nullptr, [&](float) -> Result<void> {
      ++reports;
      first_piece = true;
      first_piece.notify_all();
      return {};
    }));
    first_piece.wait(false);
  }
  const int reports_when_given_up = reports;
  EXPECT_LT(reports_when_given_up, ByteProgress::default_steps) << "stopped before its end";
  EXPECT_TRUE(saved().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(reports, reports_when_given_up) << "nothing packs on after";

  auto build = ArchiveBuild::start(partial_archive_path(archive), {});
  ASSERT_TRUE(build);
  int pieces = 0;
  ASSERT_TRUE(build->pack_profiles(listing(), targets, [&]() -> Result<void> {
    if (++pieces == 20) return fail("sending on a closed channel");
    return {};
  }));
  const auto stopped = build->finish({archive, staging.path(), installed, targets, issues});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "sending on a closed channel");
  EXPECT_TRUE(saved().empty());
}

TEST_F(BuildArchiveTest, FilesListedFromTheZip64HintOnGetZip64Sizes) {
  const std::string shrunk = "shrunk since it was listed\n";
  struct Listed {
    fs::path file;
    std::string entry;
    std::uint64_t size;
  };
  const Listed listed[] = {
      {L"SystemInfo.txt", "SystemInfo.txt", zip::zip64_size_hint},
      {L"events.xml", "events.xml", zip::zip64_size_hint},
      {L"EVTX\\log1.evtx", "EVTX/log1.evtx", zip::zip64_size_hint},
      {L"EVTX\\log2.evtx", "EVTX/log2.evtx", zip::zip64_size_hint - 1},
  };
  for (const auto& file : listed) ASSERT_NO_FATAL_FAILURE(make_sparse_file(staging / file.file, file.size));
  // The first count comes after the first piece of the first entry, "AppList.txt", once every
  // file has been listed and before any of these is opened.
  bool shrunk_once = false;
  const auto built = build([&]() -> Result<void> {
    if (!std::exchange(shrunk_once, true))
      for (const auto& file : listed) test::write_text(staging / file.file, shrunk);
    return {};
  });
  ASSERT_TRUE(built) << built.error().text;
  const auto entries = test::central_directory_entries(test::read_text(save / L"VKT_x_1_uins.zip"));
  for (const auto& file : listed) {
    const auto entry = std::ranges::find(entries, file.entry, &test::ListedEntry::name);
    ASSERT_NE(entry, entries.end()) << file.entry;
    // 0xFFFFFFFF: the sizes are in the record's ZIP64 field.
    const std::uint32_t expected =
        file.size >= zip::zip64_size_hint ? 0xFFFFFFFFu : static_cast<std::uint32_t>(shrunk.size());
    EXPECT_EQ(entry->size, expected) << file.entry << " listed at " << file.size << " bytes";
  }
}

}  // namespace
}  // namespace vkt
