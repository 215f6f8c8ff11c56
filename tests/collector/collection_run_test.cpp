#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <gmock/gmock.h>

#include "collector/collection_run.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "support/fake_devices.h"
#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_listing.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

// A machine of the test's own: a desktop folder, no Windows programs (they cannot start), no
// waits, an event log folder, and a scratch HKLM with Kelvorne 2.1 installed.
class CollectionRunTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedHklmOverride hklm;
  test::ScopedDataFolders data_folders{dir.path()};
  // A temporary folder of the test's own: the staging folder is named after the second, so two
  // runs of parallel tests would otherwise share (and delete) one.
  test::ScopedEnv own_tmp{"TMP", (dir / L"temp").wstring()};
  test::ScopedEnv own_temp{"TEMP", (dir / L"temp").wstring()};
  std::shared_ptr<SystemServices> services = std::make_shared<SystemServices>(*SystemServices::real());

  void SetUp() override {
    fs::create_directories(dir / L"Desktop");
    fs::create_directories(dir / L"evtx");
    fs::create_directories(dir / L"temp");
    services->desktop_folder = [d = dir / L"Desktop"]() -> Result<fs::path> { return d; };
    services->resolve_program = [b = dir / L"bin"](std::string_view p) { return b / (std::string(p) + ".exe"); };
    services->sleep = [](std::chrono::milliseconds) {};
    services->event_log_folder = dir / L"evtx";
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvorne";
    test::set_string(uninstall, L"DisplayName", L"Kelvorne");
    test::set_string(uninstall, L"DisplayVersion", L"2.1");
    test::set_string(L"SOFTWARE\\Maker", L"InstallLocation", (dir / L"Kelvorne").wstring());
    test::write_text(dir / L"Kelvorne\\db\\x.bin", "cache");
  }

  // A run with the fixture's services, kept so that its issues (the lines of
  // "skipped_files.txt") can be read.
  struct KeptRun {
    CollectionRun collection;
    Result<std::string> outcome;
  };
  KeptRun run_keeping() {
    KeptRun kept{CollectionRun::create(services), {}};
    auto [sender, receiver] = make_progress_channel();
    kept.outcome = kept.collection.run(sender);
    return kept;
  }

  static std::vector<test::ListedEntry> archive_entries(const std::string& archive) {
    return test::central_directory_entries(test::read_text(platform::to_path(archive)));
  }

  static std::vector<std::string> archive_names(const std::string& archive) {
    return test::central_directory_names(test::read_text(platform::to_path(archive)));
  }

  void uninstall_kelvorne() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvorne");
  }

  std::vector<ProgressEvent> run(Result<std::string>& outcome) {
    auto [sender, receiver] = make_progress_channel();
    outcome = run_worker(CollectionRun::create(services), sender, "zh", build_text_table());
    std::vector<ProgressEvent> events;
    while (auto event = receiver.try_receive()) events.push_back(*event);
    return events;
  }
};

// The run's own events, without the collectors' events in between.
std::vector<std::pair<std::string, float>> run_events(const std::vector<ProgressEvent>& events) {
  const std::vector<std::string> own = {"开始收集日志...", "EXISTING_LOG_FOUND", "开始收集系统信息...",
                                        "检测设备信息...", "Creating ZIP archive...", "Archive created",
                                        "Cleaning db and media folders...", "Finished", "收集完成"};
  std::vector<std::pair<std::string, float>> out;
  for (const auto& e : events)
    if (e.text == "Creating ZIP archive..." && e.progress > 0.8f) continue;  // the packing's own progress
    else if (std::ranges::find(own, e.text) != own.end() || e.text.starts_with("日志已保存至：") ||
        e.text.starts_with("错误："))
      out.emplace_back(e.text, e.progress);
  return out;
}

// The bar only moves forward: every fraction at least the one before (the -1.0 of an earlier
// package aside), and 1.0 only in the final events, after "Finished".
void expect_forward_progress(const std::vector<ProgressEvent>& events) {
  float last = 0.0f;
  bool finished = false;
  for (const auto& e : events) {
    if (e.text == "EXISTING_LOG_FOUND") continue;
    EXPECT_GE(e.progress, last) << e.text;
    last = e.progress;
    if (e.text == "Finished") finished = true;
    EXPECT_EQ(e.progress >= 1.0f, finished) << e.text << " " << e.progress;
  }
  EXPECT_TRUE(finished);
}

TEST_F(CollectionRunTest, SuccessfulRunSendsItsStepsAndLeavesOnlyTheArchive) {
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_1_uins.zip", "old");
  const auto before = std::chrono::system_clock::now();
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;

  const fs::path archive = platform::to_path(*outcome);
  EXPECT_EQ(archive.parent_path(), dir / L"Desktop");
  const std::string name = archive.filename().string();
  ASSERT_TRUE(name.starts_with("VKT_kelvorne_2.1_") && name.ends_with("_uins.zip")) << name;
  const long long t = std::stoll(name.substr(17, name.size() - 17 - 9));
  EXPECT_GE(t, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(platform::temp_folder() / ("VKT_logs_" + std::to_string(t)))) << "staging folder deleted";
  EXPECT_FALSE(fs::exists(dir / L"Kelvorne\\db")) << "the install folder's db folder is cleared";

  std::vector<std::pair<std::string, float>> expected_tail = {
      {"检测设备信息...", 0.75f}, {"Creating ZIP archive...", 0.8f}, {"Archive created", 0.9f},
      {"Cleaning db and media folders...", 0.95f}, {"Finished", 1.0f}, {"收集完成", 1.0f},
      {"日志已保存至：" + *outcome, 1.0f}};
  const auto own = run_events(events);
  ASSERT_GE(own.size(), 3 + expected_tail.size());
  EXPECT_EQ(own[0], (std::pair<std::string, float>{"开始收集日志...", 0.0f}));
  EXPECT_EQ(own[1], (std::pair<std::string, float>{"EXISTING_LOG_FOUND", -1.0f}));
  EXPECT_EQ(own[2], (std::pair<std::string, float>{"开始收集系统信息...", 0.1f}));
  EXPECT_EQ(std::vector(own.end() - static_cast<long>(expected_tail.size()), own.end()), expected_tail);
  for (const auto& [text, fraction] : {std::pair<const char*, float>{"Collecting Software Logs...", 0.1f},
                                       {"Collecting System Information...", 0.2625f},
                                       {"Collecting Event Logs...", 0.425f},
                                       {"Collecting Device Information...", 0.5875f}})
    EXPECT_TRUE(std::ranges::any_of(
        events, [&](const auto& e) { return e.text == text && std::abs(e.progress - fraction) < 1e-6f; }))
        << text;
  expect_forward_progress(events);

  const std::string console = out.text();
  EXPECT_NE(console.find("WARNING: 检测到桌面存在日志包: VKT_kelvorne_2.1_1_uins.zip\n"), std::string::npos);
  EXPECT_NE(console.find("INFO: VID_5A17设备检测结果: 未检测到 (uins)\n"), std::string::npos);
  EXPECT_NE(console.find("WARNING: Log collection completed with some issues.\n"), std::string::npos);
  EXPECT_NE(console.find("INFO: Log archive created: " + *outcome + "\n"), std::string::npos);
}

TEST_F(CollectionRunTest, ALargeProfileShowsItsCopyAndItsPackingMoving) {
  // 3 MB in 40 files of different sizes, hard to compress.
  std::string bytes;
  for (std::uint32_t x = 1; bytes.size() < 120'000; x = x * 1103515245u + 12345u) bytes += static_cast<char>(x >> 16);
  for (int i = 0; i < 40; ++i)
    test::write_text(dir / L"roaming\\Kelvorne\\logs" / (std::to_wstring(i) + L".log"),
                     bytes.substr(0, 40'000 + static_cast<size_t>(i) * 2'000));
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  expect_forward_progress(events);

  struct Step {
    const char* text;
    float after, up_to;  // the range its own events lie in
  };
  // The profile copy lies in the software logs collector's slot; packing between its start
  // and "Archive created".
  for (const Step& step : {Step{"Copying AppData for Kelvorne...", 0.1f, 0.2625f},
                           Step{"Creating ZIP archive...", 0.8f, 0.9f}}) {
    std::vector<float> moving;
    for (const auto& e : events)
      if (e.text == step.text && e.progress > step.after) moving.push_back(e.progress);
    EXPECT_GE(moving.size(), 10u) << step.text;
    EXPECT_LE(moving.size(), 50u) << step.text;
    EXPECT_TRUE(std::ranges::is_sorted(moving)) << step.text;
    EXPECT_TRUE(std::ranges::adjacent_find(moving) == moving.end()) << step.text << ": each event moves on";
    for (const float f : moving) EXPECT_LE(f, step.up_to + 1e-6f) << step.text;
  }
}

TEST_F(CollectionRunTest, AStagingFolderThatCannotBeDeletedIsTheOutcomeThoughTheArchiveExists) {
  // Staging folders for the next seconds, each holding a file that nobody may delete.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<platform::unique_hfile> held;
  std::vector<fs::path> folders;
  for (long long t = now; t < now + 30; ++t) {
    folders.push_back(staging_folder(platform::temp_folder(), t));
    test::write_text(folders.back() / L"held.bin", "x");
    held.push_back(test::lock_file(folders.back() / L"held.bin"));
    ASSERT_TRUE(held.back());
  }
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  held.clear();
  for (const auto& f : folders) fs::remove_all(f);

  ASSERT_FALSE(outcome);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text, "错误：" + outcome.error().text);
  EXPECT_EQ(events.back().progress, 1.0f);
  bool archive_found = false;
  for (const auto& entry : fs::directory_iterator(dir / L"Desktop"))
    archive_found = archive_found || entry.path().filename().string().starts_with("VKT_kelvorne_2.1_");
  EXPECT_TRUE(archive_found);
  EXPECT_TRUE(std::ranges::none_of(events, [](const auto& e) { return e.text == "Archive created"; }));
}

TEST_F(CollectionRunTest, ARegistryKeyThatCannotBeOpenedStopsTheRun) {
  test::set_string(L"SOFTWARE\\Locked", L"InstallLocation", L"x");
  test::deny_access(L"SOFTWARE\\Locked");
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().text.ends_with("(os error 5)"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, "错误：" + outcome.error().text);
}

TEST_F(CollectionRunTest, ADeletedDesktopSkipsThePackageScanAndFailsAtTheArchive) {
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_1_uins.zip", "old");
  services->desktop_folder = [d = dir / L"deleted\\Desktop"]() -> Result<fs::path> { return d; };
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().text.ends_with("(os error 3)")) << outcome.error().text;
  EXPECT_TRUE(std::ranges::none_of(events, [](const auto& e) { return e.text == "EXISTING_LOG_FOUND"; }));
  EXPECT_EQ(events.back().text, "错误：" + outcome.error().text);
}

TEST_F(CollectionRunTest, AStagingFolderThatCannotBeCreatedStopsTheRun) {
  test::write_text(dir / L"not_a_folder", "a file where the temporary folder should be");
  test::CapturedStdout out;
  test::ScopedEnv tmp("TMP", (dir / L"not_a_folder\\tmp").wstring());
  test::ScopedEnv temp("TEMP", (dir / L"not_a_folder\\tmp").wstring());
  Result<std::string> outcome;
  const auto events = run(outcome);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().text.find("(os error ") != std::string::npos) << outcome.error().text;
  EXPECT_TRUE(std::ranges::none_of(events, [](const auto& e) { return e.text == "开始收集系统信息..."; }));
  bool archive_written = false;
  for (const auto& entry : fs::directory_iterator(dir / L"Desktop")) archive_written = true, (void)entry;
  EXPECT_FALSE(archive_written);
}

TEST_F(CollectionRunTest, AClosedWindowEndsTheRunAtItsFirstEvent) {
  auto channel = make_progress_channel();
  const ProgressSender sender = channel.first;
  { ProgressReceiver gone = std::move(channel.second); }
  test::CapturedStdout out;
  auto outcome = CollectionRun::create(services).run(sender);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "sending on a closed channel");
}

// Paths longer than Windows allows without the extended-length prefix, and a profile file that
// another program holds with no sharing: the run still succeeds, the long names are packed and
// cleaned, and the held file is only named in the issues.
TEST_F(CollectionRunTest, LongProfilePathsAndAFileHeldWithoutSharing) {
  const fs::path profile = dir / L"roaming\\Kelvorne";
  const fs::path deep_folder = profile / std::wstring(110, L'a') / std::wstring(110, L'b');
  const fs::path deep_file = deep_folder / std::wstring(80, L'c') / L"deep.log";
  ASSERT_GT(deep_file.native().size(), 300u);
  ASSERT_GT((deep_folder / L"media").native().size(), 248u);
  test::write_text(deep_file, "deep");
  test::write_text(deep_folder / L"db\\cache.db", "");
  test::write_text(deep_folder / L"media\\clip.bin", "media");
  test::write_text(profile / L"settings.json", "{}");
  test::write_text(profile / L"held.db", "held");
  const auto holder = test::lock_file(profile / L"held.db");
  ASSERT_TRUE(holder);

  test::CapturedStdout out;
  const auto [collection, outcome] = run_keeping();
  ASSERT_TRUE(outcome) << outcome.error().text;

  const auto entries = archive_names(*outcome);
  const std::string deep_entry = "Kelvorne/APPDATA/" + std::string(110, 'a') + "/" + std::string(110, 'b') + "/" +
                                 std::string(80, 'c') + "/deep.log";
  EXPECT_THAT(entries, testing::IsSupersetOf({deep_entry, std::string("Kelvorne/APPDATA/settings.json")}));
  EXPECT_THAT(entries, testing::Not(testing::Contains("Kelvorne/APPDATA/held.db")));
  EXPECT_THAT(collection.issues,
              testing::Contains(testing::AllOf(
                  testing::StartsWith("Failed to copy: " + platform::path_text(profile / L"held.db") + " - "),
                  testing::EndsWith("(os error 32)"))));
  EXPECT_FALSE(platform::exists(deep_folder / L"media")) << "the media folder beside db is deleted";
  EXPECT_TRUE(platform::exists(deep_file));
}

TEST_F(CollectionRunTest, NothingInstalledGivesTheCountZeroNameAndAnEmptyInstallLocationList) {
  uninstall_kelvorne();
  test::CapturedStdout out;
  Result<std::string> outcome;
  const auto events = run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  const std::string name = platform::to_path(*outcome).filename().string();
  EXPECT_THAT(name, testing::MatchesRegex(R"(VKT__\d+_0_mul_uins\.zip)"));
  const auto entries = archive_entries(*outcome);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "installlocation.txt");
  EXPECT_EQ(entries.front().size, 0u);
}

TEST_F(CollectionRunTest, ACleanUpFailureAfterTheArchiveIsTheOutcome) {
  // Nothing installed, so no lookup reads the locked key before the clean-up does.
  uninstall_kelvorne();
  test::set_string(L"SOFTWARE\\Locked", L"InstallLocation", L"x");
  test::deny_access(L"SOFTWARE\\Locked");
  test::CapturedStdout out;
  Result<std::string> outcome;
  const auto events = run(outcome);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().text.ends_with("(os error 5)")) << outcome.error().text;
  EXPECT_TRUE(std::ranges::any_of(events, [](const auto& e) { return e.text == "Archive created"; }));
  EXPECT_TRUE(std::ranges::none_of(events, [](const auto& e) { return e.text == "Finished"; }));
  EXPECT_EQ(events.back().text, "错误：" + outcome.error().text);
  auto desktop = platform::list_directory(dir / L"Desktop");
  ASSERT_TRUE(desktop);
  ASSERT_EQ(desktop->size(), 1u);
  EXPECT_TRUE(platform::to_utf8(desktop->front().name).starts_with("VKT__"));
}

TEST_F(CollectionRunTest, AFailingCollectorIsNamedInSkippedFiles) {
  auto devices = std::make_shared<test::FakeDeviceSource>();
  devices->all.list_error = ERROR_ACCESS_DENIED;
  services->devices = devices;
  test::CapturedStdout out;
  const auto [collection, outcome] = run_keeping();
  ASSERT_TRUE(outcome) << outcome.error().text;

  const std::string failed = "Failed to collect Device Information: Failed to get device information set";
  EXPECT_THAT(collection.issues, testing::Contains(failed));
  EXPECT_THAT(out.lines(), testing::Contains("WARNING: " + failed));
  size_t skipped_size = 0;
  for (const auto& issue : collection.issues) skipped_size += issue.size() + 1;
  const auto entries = archive_entries(*outcome);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().name, "skipped_files.txt");
  EXPECT_EQ(entries.back().size, skipped_size);
}

// Without a desktop, a profile desktop or drive C, the user picks the folder.
TEST_F(CollectionRunTest, TheSaveLocationDialogChoosesWhereTheArchiveGoes) {
  services->desktop_folder = []() -> Result<fs::path> { return fail("no known folder"); };
  services->path_exists = [](const fs::path&) { return false; };
  std::vector<std::string> titles;
  services->pick_folder = [&, chosen = dir / L"Chosen"](std::string_view title) -> std::optional<fs::path> {
    titles.emplace_back(title);
    return chosen;
  };
  ASSERT_TRUE(platform::create_directories(dir / L"Chosen"));
  test::ScopedEnv profile("USERPROFILE", std::nullopt);
  test::ScopedEnv pub("PUBLIC", std::nullopt);
  test::ScopedEnv all("ALLUSERSPROFILE", std::nullopt);
  test::CapturedStdout out;
  Result<std::string> outcome;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(platform::to_path(*outcome).parent_path(), dir / L"Chosen");
  EXPECT_EQ(titles, (std::vector<std::string>{"Select save location", "Select save location"}));
  EXPECT_THAT(out.lines(), testing::Contains(
                               "WARNING: Failed to automatically detect desktop path. Please select a save location."));
}

TEST_F(CollectionRunTest, OfTwoPackagesOnTheDesktopTheFirstListedIsReported) {
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.0_1_uins.zip", "older");
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_2_uins.zip", "old");
  auto listing = platform::list_directory(dir / L"Desktop");
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 2u);
  const std::string first = platform::to_utf8(listing->front().name);
  test::CapturedStdout out;
  Result<std::string> outcome;
  const auto events = run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_THAT(out.lines(), testing::Contains("WARNING: 检测到桌面存在日志包: " + first));
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.text == "EXISTING_LOG_FOUND"; }), 1);
}

// A folder of the profile that cannot be listed ends the profile copy with a walker error; the
// archive packs what was copied and the run succeeds.
TEST_F(CollectionRunTest, AProfileFolderThatCannotBeListedEndsOnlyTheProfileCopy) {
  const fs::path profile = dir / L"roaming\\Kelvorne";
  test::write_text(profile / L"settings.json", "{}");
  test::write_text(profile / L"closed\\inside.txt", "x");
  // Another program has the folder open and shares nothing, so it cannot be listed.
  const auto holder = test::lock_file(profile / L"closed");
  ASSERT_TRUE(holder);
  test::CapturedStdout out;
  const auto [collection, outcome] = run_keeping();
  ASSERT_TRUE(outcome) << outcome.error().text;
  const std::string walk_failure = "AppData collection failed for Kelvorne: IO error for operation on " +
                                   platform::path_text(profile / L"closed") + ": ";
  EXPECT_THAT(collection.issues, testing::Contains(testing::StartsWith(walk_failure)));
  const auto entries = archive_names(*outcome);
  EXPECT_THAT(entries, testing::Contains("skipped_files.txt"));
  EXPECT_THAT(entries, testing::Not(testing::Contains("Kelvorne/APPDATA/closed/inside.txt")));
}

// The staging folder's name is predictable: one that already exists as a link is not written
// through.
TEST_F(CollectionRunTest, AStagingFolderThatIsALinkStopsTheRun) {
  const fs::path temp = dir / L"tmp", elsewhere = dir / L"elsewhere";
  ASSERT_TRUE(platform::create_directories(temp));
  ASSERT_TRUE(platform::create_directories(elsewhere));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<fs::path> links;
  for (long long t = now; t < now + 20; ++t) {
    links.push_back(staging_folder(temp, t));
    ASSERT_TRUE(test::make_unix_symlink(links.back(), elsewhere));
  }
  Result<std::string> outcome;
  std::vector<ProgressEvent> events;
  {
    test::ScopedEnv tmp("TMP", temp.wstring());
    test::ScopedEnv temp_env("TEMP", temp.wstring());
    test::CapturedStdout out;
    events = run(outcome);
  }
  for (const auto& link : links) test::remove_unix_symlink(link);

  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().text, testing::HasSubstr("is a link or junction")) << outcome.error().text;
  EXPECT_TRUE(test::tree(elsewhere).empty()) << "nothing was written through the link";
  EXPECT_TRUE(std::ranges::none_of(events, [](const auto& e) { return e.text == "开始收集系统信息..."; }));
}

}  // namespace
}  // namespace vkt
