#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "collector/collection_run.h"
#include "platform/known_folders.h"
#include "platform/utf.h"
#include "support/test_support.h"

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
  std::shared_ptr<SystemServices> services = std::make_shared<SystemServices>(*SystemServices::real());

  void SetUp() override {
    fs::create_directories(dir / L"Desktop");
    fs::create_directories(dir / L"evtx");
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
    if (std::ranges::find(own, e.text) != own.end() || e.text.starts_with("日志已保存至：") ||
        e.text.starts_with("错误："))
      out.emplace_back(e.text, e.progress);
  return out;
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
  for (const auto& [text, fraction] : {std::pair<const char*, float>{"Collecting Software Logs...", 0.0f},
                                       {"Collecting System Information...", 0.25f},
                                       {"Collecting Event Logs...", 0.5f},
                                       {"Collecting Device Information...", 0.75f}})
    EXPECT_TRUE(std::ranges::any_of(events, [&](const auto& e) { return e.text == text && e.progress == fraction; }))
        << text;

  const std::string console = out.text();
  EXPECT_NE(console.find("WARNING: 检测到桌面存在日志包: VKT_kelvorne_2.1_1_uins.zip\n"), std::string::npos);
  EXPECT_NE(console.find("INFO: VID_5A17设备检测结果: 未检测到 (uins)\n"), std::string::npos);
  EXPECT_NE(console.find("WARNING: Log collection completed with some issues.\n"), std::string::npos);
  EXPECT_NE(console.find("INFO: Log archive created: " + *outcome + "\n"), std::string::npos);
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
    held.emplace_back(CreateFileW((folders.back() / L"held.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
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

}  // namespace
}  // namespace vkt
