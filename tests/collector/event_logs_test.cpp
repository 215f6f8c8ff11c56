// The event logs collector on a source folder of the test's own: plain copies, the shared-read
// copy when the plain one is refused, the service's export when both copies fail, and files
// that cannot be had at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "collector/collectors/event_logs.h"
#include "collector/system_services.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "support/channel.h"
#include "support/file_tree.h"
#include "support/import_patch.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

// The three logs, each holding its name in lower case.
void write_three_logs(const fs::path& folder) {
  test::write_text(folder / L"System.evtx", "system");
  test::write_text(folder / L"Application.evtx", "application");
  test::write_text(folder / L"HardwareEvents.evtx", "hardware");
}

// Joins the collector to two temporary folders, one holding the logs and one for the output, and
// to an export that the test controls. By default the export fails, so a test that wants it to
// succeed sets export_content before collect().
class EventLogsTest : public testing::Test {
 protected:
  Result<void> collect() { return collector.collect(output.path(), channel.sender()); }
  fs::path copy_of(std::wstring_view name) const { return output / L"EVTX" / name; }

  // The export as the Event Log service would answer: the channels asked for, in order.
  Result<void> export_log(std::wstring_view channel, const fs::path& to) {
    // Recorded before the outcome is known, so failed exports show up in the list too.
    exported_channels.push_back(platform::to_utf8(channel));
    if (export_content) return platform::write_file(to, *export_content);
    return fail("The RPC server is unavailable. (os error 1722)");
  }

  test::TempDir logs;
  test::TempDir output;
  std::vector<std::string> exported_channels;
  std::optional<std::string> export_content;  // nothing: the export fails
  // The empty second argument leaves the plain copy to the collector itself. The log folder is
  // read during construction, so `logs` must be declared earlier; the lambda reaches the fixture's
  // other members only when an export is asked for.
  EventLogsCollector collector{logs.path(), {}, [this](auto channel, auto& to) { return export_log(channel, to); }};
  test::TestChannel channel;
};

TEST_F(EventLogsTest, CopiesTheLogsThatExistAndRecordsTheMissingOne) {
  // The length of 14 covers "ElfFile", a NUL and "system"; a copy that treated the log as text
  // would stop after seven bytes.
  test::write_text(logs / L"System.evtx", std::string("ElfFile\0system", 14));
  test::write_text(logs / L"Application.evtx", "ElfFile application");
  // The collector works from a fixed list of names and does not copy whatever the folder holds, so
  // this log must not appear in the output.
  test::write_text(logs / L"Security.evtx", "not one of ours");
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const std::string missing = "EVTX file not found: " + platform::path_text(logs / L"HardwareEvents.evtx");
  EXPECT_THAT(collector.issues(), ElementsAre(missing));
  EXPECT_EQ(collector.name(), "Event Logs");
  EXPECT_EQ(test::tree(output.path()), (std::map<std::string, std::string>{
                                           {"EVTX", "<folder>"},
                                           {"EVTX\\Application.evtx", "ElfFile application"},
                                           {"EVTX\\System.evtx", std::string("ElfFile\0system", 14)},
                                       }));
  // The missing log has no "Attempting" line: its existence is checked before a copy is announced.
  EXPECT_THAT(console.lines(),
              ElementsAre("INFO: Attempting to copy EVTX file: System.evtx",
                          "INFO: Successfully copied EVTX file: System.evtx",
                          "INFO: Attempting to copy EVTX file: Application.evtx",
                          "INFO: Successfully copied EVTX file: Application.evtx", "WARNING: " + missing));
  EXPECT_THAT(channel.events(), ElementsAre(ProgressEvent{"Collecting event logs...", 0.0f, TextKey::event_logs_step, ""},
                                            ProgressEvent{"Finished collecting event logs", 1.0f, TextKey::event_logs_done, ""}));  EXPECT_THAT(exported_channels, IsEmpty()) << "no export when a copy succeeded";
}

TEST_F(EventLogsTest, RefusedPlainCopyFallsBackToASharedRead) {
  test::write_text(logs / L"System.evtx", "live system log");
  test::write_text(logs / L"Application.evtx", "application");
  test::write_text(logs / L"HardwareEvents.evtx", "hardware");
  test::write_text(copy_of(L"System.evtx"), "an older copy that is longer than the log");
  // The event log service keeps its files open for writing and deleting. Windows' CopyFileExW
  // then refuses the file; Wine's does not, so that refusal is played here.
  const auto held = test::hold_open_for_writing(logs / L"System.evtx");
  // The handle has to stay open until collect() has returned, which is why it is kept in a named
  // variable.
  ASSERT_TRUE(held);
  std::vector<std::string> plain_copies;
  // Hides the fixture's collector, so the issues checked below belong to this one.
  EventLogsCollector collector(
      logs.path(),
      [&](const fs::path& from, const fs::path& to) -> Result<void> {
        plain_copies.push_back(platform::path_text(from.filename()));
        // Only System.evtx is refused; the other two go through the real copy, so the fallback is
        // seen to apply to one file and not to the rest of the run.
        if (from.filename() == L"System.evtx") return std::unexpected(os_error(ERROR_SHARING_VIOLATION));
        return platform::copy_file(from, to);
      },
      [this](auto channel, auto& to) { return export_log(channel, to); });
  test::CapturedStdout console;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  EXPECT_THAT(collector.issues(), IsEmpty());
  // The plain copy is tried first for each log, even after it was refused for an earlier one.
  EXPECT_THAT(plain_copies, ElementsAre("System.evtx", "Application.evtx", "HardwareEvents.evtx"));
  EXPECT_THAT(exported_channels, IsEmpty()) << "no export when the manual copy succeeded";
  // An existing copy is replaced, not written over in part.
  EXPECT_EQ(test::read_text(copy_of(L"System.evtx")), "live system log");
  EXPECT_EQ(test::read_text(copy_of(L"Application.evtx")), "application");
  const auto lines = console.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 3),
              ElementsAre("INFO: Attempting to copy EVTX file: System.evtx",
                          "INFO: Direct copy failed, trying manual copy...",
                          "INFO: Successfully copied EVTX file: System.evtx"));
}

TEST_F(EventLogsTest, ExistingCopiesAreReplaced) {
  test::write_text(logs / L"System.evtx", "new");
  // Longer than the new log on purpose: a copy that did not cut the old file would leave its tail
  // behind the new text.
  test::write_text(copy_of(L"System.evtx"), "an older and longer copy");
  ASSERT_TRUE(collect());
  EXPECT_EQ(test::read_text(copy_of(L"System.evtx")), "new");
}

TEST_F(EventLogsTest, LogThatCannotBeOpenedAtAllIsRecorded) {
  write_three_logs(logs.path());
  // Unlike the handle held for writing, this lock defeats the shared read as well, which then
  // fails with error 32, a sharing violation. With export_content unset, all three ways fail.
  const auto locked = test::lock_file(logs / L"Application.evtx");
  ASSERT_TRUE(locked);
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const auto issues = collector.issues();
  ASSERT_EQ(issues.size(), 1u);
  // One text naming the manual copy's error and the export's.
  EXPECT_THAT(issues[0], testing::MatchesRegex(R"(Failed to copy: Application\.evtx - Failed to open source file: )"
                                               R"(.+ \(os error 32\); export: The RPC server is unavailable\. )"
                                               R"(\(os error 1722\))"));
  // The system's message differs between machines, so the text after the prefix is taken from the
  // issue and looked for in the console line, which must report the same failure.
  const std::string failure = issues[0].substr(std::string("Failed to copy: Application.evtx - ").size());
  EXPECT_THAT(console.lines(), testing::IsSupersetOf(std::vector<std::string>{
                                   "INFO: Direct copy failed, trying manual copy...",
                                   "INFO: Manual copy failed, exporting the log...",
                                   "WARNING: Failed to copy EVTX file: Application.evtx - " + failure}));
  // The channel name is the file name without its extension, and the export is asked for only for
  // the log that could not be copied.
  EXPECT_THAT(exported_channels, ElementsAre("Application"));
  EXPECT_EQ(test::read_text(copy_of(L"System.evtx")), "system");
  EXPECT_EQ(test::read_text(copy_of(L"HardwareEvents.evtx")), "hardware");
}

TEST_F(EventLogsTest, LogThatCannotBeReadIsExportedByTheService) {
  write_three_logs(logs.path());
  const auto locked = test::lock_file(logs / L"HardwareEvents.evtx");
  ASSERT_TRUE(locked);
  // With content set, the export writes the file and succeeds, so the two failed copies before it
  // leave no issue.
  export_content = "ElfFile exported by the service";
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_THAT(exported_channels, ElementsAre("HardwareEvents"));
  EXPECT_EQ(test::read_text(copy_of(L"HardwareEvents.evtx")), "ElfFile exported by the service");
  EXPECT_EQ(test::read_text(copy_of(L"System.evtx")), "system");
  const auto lines = console.lines();
  // Two lines for each of the first two logs and four for the last make eight, so the last log's
  // lines start at index 4.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_THAT(std::vector(lines.begin() + 4, lines.end()),
              ElementsAre("INFO: Attempting to copy EVTX file: HardwareEvents.evtx",
                          "INFO: Direct copy failed, trying manual copy...",
                          "INFO: Manual copy failed, exporting the log...",
                          "INFO: Successfully copied EVTX file: HardwareEvents.evtx"));
  EXPECT_THAT(channel.events(), ElementsAre(ProgressEvent{"Collecting event logs...", 0.0f, TextKey::event_logs_step, ""},
                                            ProgressEvent{"Finished collecting event logs", 1.0f, TextKey::event_logs_done, ""}));
}

TEST_F(EventLogsTest, EvtxFolderThatCannotBeMade) {
  test::write_text(logs / L"System.evtx", "system");
  // A file where the folder should be makes creating the folder fail. That is recorded for the log
  // concerned, and collect() itself still succeeds.
  test::write_text(output / L"EVTX", "a file in the way");
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const auto issues = collector.issues();
  // One issue is for the folder and two are for the missing logs. A log's existence is checked
  // before its folder is made, so absent logs are still reported as not found.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_THAT(issues[0], testing::MatchesRegex(R"(Failed to create directory for: System\.evtx - .+ \(os error \d+\))"));
  const std::string error = issues[0].substr(std::string("Failed to create directory for: System.evtx - ").size());
  EXPECT_THAT(console.lines(),
              testing::Contains("WARNING: Failed to create directory for EVTX file: System.evtx - " + error));
  EXPECT_THAT(issues[1], testing::StartsWith("EVTX file not found: "));
}

TEST_F(EventLogsTest, NoLogsMeansNoEvtxFolder) {
  ASSERT_TRUE(collect());
  EXPECT_EQ(collector.issues().size(), 3u);
  // The EVTX folder is made only once there is a log to copy, so a run without logs leaves the
  // output empty.
  EXPECT_THAT(test::tree(output.path()), IsEmpty());
}

TEST_F(EventLogsTest, ClosedChannelStopsBeforeAnything) {
  test::write_text(logs / L"System.evtx", "system");
  // The first progress event is sent before any file is touched, so its failure ends the run with
  // an empty output.
  channel.close();
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(test::tree(output.path()), IsEmpty());
}

TEST_F(EventLogsTest, ClosedChannelAtTheEndIsAFailure) {
  test::write_text(logs / L"System.evtx", "system");
  // The window goes away while the last log is copied.
  EventLogsCollector collector(logs.path(), [&](const fs::path& from, const fs::path& to) -> Result<void> {
    // HardwareEvents is the last of the three, so the only send still to come is the final
    // progress event. The copy itself goes ahead and stays on disk although the run fails.
    if (from.filename() == L"HardwareEvents.evtx") channel.close();
    return platform::copy_file(from, to);
  });
  // Written after the collector was built, which works because the folder is looked at only during
  // collect().
  test::write_text(logs / L"HardwareEvents.evtx", "hardware");
  auto collected = collector.collect(output.path(), channel.sender());
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_EQ(test::read_text(copy_of(L"HardwareEvents.evtx")), "hardware");
}

TEST(CopyEvtxManually, FailureTexts) {
  test::TempDir folder;
  test::write_text(folder / L"source.evtx", "log");

  // Error 2 is the system's "file not found", reported with the name of the step that failed.
  auto missing = copy_evtx_manually(folder / L"absent.evtx", folder / L"copy.evtx");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text, testing::MatchesRegex(R"(Failed to open source file: .+ \(os error 2\))"));

  // A folder with the destination's name blocks the second step while the source opens normally,
  // so the text must name the destination.
  ASSERT_TRUE(platform::create_directories(folder / L"folder.evtx"));
  auto blocked = copy_evtx_manually(folder / L"source.evtx", folder / L"folder.evtx");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().text, testing::MatchesRegex(R"(Failed to create destination file: .+ \(os error \d+\))"));

  test::write_text(folder / L"copy.evtx", "a longer previous content");
  ASSERT_TRUE(copy_evtx_manually(folder / L"source.evtx", folder / L"copy.evtx"));
  // The destination was longer before, so equality shows that the old content was cut off and not
  // just overwritten at its start.
  EXPECT_EQ(test::read_text(folder / L"copy.evtx"), "log");
}

TEST(EventLogsDefaults, RealExportAnswersAndTheCollectionGoesOn) {
  // Both copies of the locked Application log fail, so Wine's own Event Log API is asked.
  test::TempDir logs;
  test::TempDir output;
  test::TestChannel channel;
  write_three_logs(logs.path());
  const auto locked = test::lock_file(logs / L"Application.evtx");
  ASSERT_TRUE(locked);
  // Only the folder is given, so the plain copy and the export are the collector's defaults.
  EventLogsCollector collector(logs.path());
  test::CapturedStdout console;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], "INFO: Direct copy failed, trying manual copy...");
  EXPECT_EQ(lines[4], "INFO: Manual copy failed, exporting the log...");
  const auto issues = collector.issues();
  // Wine's export is a stub that always fails; Windows' exports the log.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    EXPECT_THAT(issues, testing::IsEmpty());
    EXPECT_EQ(lines[5], "INFO: Successfully copied EVTX file: Application.evtx");
    EXPECT_TRUE(platform::is_file(output / L"EVTX" / L"Application.evtx"));
  } else {
    ASSERT_EQ(issues.size(), 1u);
    // The export's own wording is left open; only the shared-read error in front of it is fixed.
    EXPECT_THAT(issues[0], testing::MatchesRegex(R"(Failed to copy: Application\.evtx - Failed to open source file: )"
                                                 R"(.+ \(os error 32\); export: .+)"));
    const std::string failure = issues[0].substr(std::string("Failed to copy: Application.evtx - ").size());
    EXPECT_EQ(lines[5], "WARNING: Failed to copy EVTX file: Application.evtx - " + failure);
  }
  EXPECT_EQ(lines[7], "INFO: Successfully copied EVTX file: HardwareEvents.evtx") << "the next file still comes";
  EXPECT_EQ(test::read_text(output / L"EVTX" / L"HardwareEvents.evtx"), "hardware");
}

TEST(EventLogsDefaults, ReadsTheLogFolderOfThisMachinesWindowsFolder) {
  // Wine has no event log files: each is reported under the real folder's path. The Windows
  // folder is the system's own (Wine's is "C:\windows", in lower case), not a fixed text.
  wchar_t windows[MAX_PATH];
  // On success the result is the length without the terminator, which is the length the string
  // view below needs.
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(length, 0u);
  test::TempDir output;
  test::TestChannel channel;
  EventLogsCollector collector;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));
  EXPECT_THAT(collector.issues(),
              testing::Contains("EVTX file not found: " + platform::to_utf8(std::wstring_view(windows, length)) +
                                "\\System32\\winevt\\Logs\\HardwareEvents.evtx"));
}

// A Terminal Server answers GetWindowsDirectoryW with a Windows folder of the user's own; the
// event logs are in the system's, which GetSystemWindowsDirectoryW answers. Wine answers both
// alike, so here each gets an answer of its own.
UINT answer_folder(std::wstring_view folder, LPWSTR buffer, UINT size) {
  // Follows the Windows convention: a buffer that is too small gets the needed size with the
  // terminator, and success gives the length without it. "D:\WinNT" has 8 characters, so a size of
  // 8 returns 9, and a size of 9 fits and returns 8.
  if (size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  // copy() adds no terminator but returns the number of characters written, which is just the
  // index where the NUL belongs.
  buffer[folder.copy(buffer, folder.size())] = L'\0';
  return static_cast<UINT>(folder.size());
}
// Takes the place of the system function through a plain pointer, so its signature and WINAPI
// calling convention must match exactly.
UINT WINAPI users_windows_folder(LPWSTR buffer, UINT size) {
  return answer_folder(L"C:\\Users\\ann\\WINDOWS", buffer, size);
}
UINT WINAPI systems_windows_folder(LPWSTR buffer, UINT size) { return answer_folder(L"D:\\WinNT", buffer, size); }

TEST(EventLogFolder, IsInTheSystemsWindowsFolderNotTheUsersOwn) {
  // The two functions now give different folders, so the expected path tells which one was asked.
  // The patches have to be in place before real() is called.
  const test::ImportPatch system("GetSystemWindowsDirectoryW", reinterpret_cast<void*>(&systems_windows_folder));
  const test::ImportPatch user("GetWindowsDirectoryW", reinterpret_cast<void*>(&users_windows_folder));
  // If this patch found nothing to replace, the path below would not come from the invented
  // answer. The other patch is not required to take, since nothing needs to call that function.
  ASSERT_TRUE(system.patched()) << "nothing asks GetSystemWindowsDirectoryW";
  EXPECT_EQ(SystemServices::real()->event_log_folder, fs::path(L"D:\\WinNT\\System32\\winevt\\Logs"));
}

}  // namespace
}  // namespace vkt
