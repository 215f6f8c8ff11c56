#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <set>
#include <span>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>

#include <windows.h>
#include <zlib.h>

#include "collector/collection_run.h"
#include "collector/privacy_policy.h"
#include "privacy/text_units.h"
#include "collector/run_texts.h"
#include "collector/staging_folder.h"
#include "formats/json_writer.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "support/archive_entry.h"
#include "support/fake_devices.h"
#include "support/file_holder.h"
#include "support/file_tree.h"
#include "support/folder_creations.h"
#include "support/import_patch.h"
#include "support/stub_folder.h"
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
    // Test programs run at the same time: each has a machine-wide lock of its own.
    services->collection_mutex_name = L"VKTTools.Test." + std::to_wstring(GetCurrentProcessId());
    // The packages of these tests hold the paths and names they planted, as they are; masking
    // is tested on its own (TheMaskedPackage…).
    services->privacy_policy = [] { return PrivacyPolicy{.level = PrivacyLevel::off, .mask_words = {}}; };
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

  // Told of the archive by the runs of `run`, before the steps after it.
  std::function<void(const ArchiveSummary&)> archive_written;

  std::vector<ProgressEvent> run(Result<std::string>& outcome) {
    auto [sender, receiver] = make_progress_channel();
    auto collection = CollectionRun::create(services);
    collection.archive_written = archive_written;
    outcome = run_worker(std::move(collection), sender, "zh", build_text_table());
    std::vector<ProgressEvent> events;
    while (auto event = receiver.try_receive()) events.push_back(*event);
    return events;
  }
};

// The names in a folder, sorted; none for a folder that cannot be listed.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (auto entries = platform::list_directory(folder))
    for (const auto& entry : *entries) names.push_back(platform::to_utf8(entry.name));
  std::ranges::sort(names);
  return names;
}

// The staging folders in the temporary folder (test helpers keep scratch folders there too).
std::vector<std::string> staging_folders() {
  auto names = names_in(platform::temp_folder());
  std::erase_if(names, [](const std::string& name) { return !name.starts_with("VKT_logs_"); });
  return names;
}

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

// Which scripts a text uses, code point by code point.
struct Scripts {
  bool han = false, cyrillic = false;
};
Scripts scripts_in(const std::string& text) {
  Scripts found;
  for (const wchar_t c : platform::to_utf16(text)) {
    found.han |= c >= 0x4E00 && c <= 0x9FFF;
    found.cyrillic |= c >= 0x0400 && c <= 0x04FF;
  }
  return found;
}

// Every event of a run carries its key, worded as the run words it, and reads in the user's
// language: Russian with no Chinese, English with neither (its product names and paths aside).
TEST_F(CollectionRunTest, EveryEventCarriesAKeyAndReadsInTheUsersLanguage) {
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_1_uins.zip", "old");
  Result<std::string> outcome;
  const auto events = run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  const TextTable texts = build_text_table();
  std::set<TextKey> keys;
  for (const auto& event : events) {
    ASSERT_TRUE(event.key) << event.text;
    keys.insert(*event.key);
    if (event.progress < 1.0f) {
      EXPECT_EQ(event.text, fill_placeholder(run_text(*event.key), event.argument)) << event.text;
    }
    for (const std::string_view language : {"en", "ru"}) {
      std::string shown = shown_text(event, texts, language);
      if (const auto at = shown.find(event.argument); !event.argument.empty() && at != std::string::npos)
        shown.erase(at, event.argument.size());
      const Scripts found = scripts_in(shown);
      EXPECT_FALSE(found.han) << language << ": " << shown;
      EXPECT_EQ(found.cyrillic, language == "ru") << language << ": " << shown;
    }
  }
  for (const TextKey step : {TextKey::starting_collection, TextKey::earlier_package_seen,
                             TextKey::starting_system_info, TextKey::processing_product, TextKey::dxdiag_step,
                             TextKey::detecting_devices, TextKey::creating_archive, TextKey::logs_saved})
    EXPECT_TRUE(keys.contains(step)) << key_name(step);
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

TEST_F(CollectionRunTest, ALargeProfileShowsItsListingAndItsPackingMoving) {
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

  // The listing is shown at its start and its end, inside the software logs collector's slot
  // for Kelvorne.
  std::vector<float> listing;
  for (const auto& e : events)
    if (e.text == "Listing AppData for Kelvorne...") listing.push_back(e.progress);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_GT(listing[0], 0.1f);
  EXPECT_FLOAT_EQ(listing[1], 0.2625f);
  // The packing moves between its start and "Archive created", by the bytes packed: the
  // profile's, packed while the other collectors ran, count from its start.
  std::vector<float> moving;
  for (const auto& e : events)
    if (e.text == "Creating ZIP archive..." && e.progress > 0.8f) moving.push_back(e.progress);
  EXPECT_GE(moving.size(), 1u);
  EXPECT_LE(moving.size(), 50u);
  EXPECT_TRUE(std::ranges::is_sorted(moving));
  EXPECT_TRUE(std::ranges::adjacent_find(moving) == moving.end()) << "each event moves on";
  for (const float f : moving) EXPECT_LE(f, 0.9f + 1e-6f);
}

// Folders of the staging name for the next seconds, each holding a file another program keeps
// open: the run neither takes them over nor fails on them, and leaves them as they are.
TEST_F(CollectionRunTest, StagingFoldersThatExistAlreadyAreNeverTakenOver) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<platform::unique_hfile> held;
  std::vector<fs::path> folders;
  for (long long t = now; t < now + 30; ++t) {
    folders.push_back(platform::temp_folder() / ("VKT_logs_" + std::to_string(t)));
    test::write_text(folders.back() / L"held.bin", "x");
    held.push_back(test::lock_file(folders.back() / L"held.bin"));
    ASSERT_TRUE(held.back());
  }
  Result<std::string> outcome;
  test::CapturedStdout out;
  run(outcome);
  held.clear();

  ASSERT_TRUE(outcome) << outcome.error().text;
  for (const auto& folder : folders) EXPECT_EQ(names_in(folder), (std::vector<std::string>{"held.bin"}));
  EXPECT_EQ(staging_folders().size(), folders.size()) << "no staging folder of its own left";
}

// On a real desktop antivirus, the indexer and sync clients open every new file as soon as its
// writer lets go, without delete sharing. Nothing they hold fails the run: here every new file in
// the temporary folder and on the desktop is held for a second, and one staged copy for the whole
// run. The package is whole, the staging folder that could not be removed is a warning, and the
// next run removes it.
TEST_F(CollectionRunTest, FilesThatScannersHoldFailNothingAndWhatIsLeftTheNextRunRemoves) {
  using namespace std::chrono_literals;
  test::write_text(dir / L"Kelvorne\\resources\\service\\x64\\service.log", "service log");
  test::write_text(dir / L"roaming\\Kelvorne\\settings.ini", "settings");
  Result<std::string> outcome;
  {
    test::CapturedStdout out;
    const test::FileHolder scanner({platform::temp_folder(), dir / L"Desktop"}, [](const fs::path&) { return true; }, 1s);
    const test::FileHolder sync_client({platform::temp_folder()},
                                       [](const fs::path& file) { return file.filename() == L"Kelvorne_service.log"; },
                                       10min);
    run(outcome);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_THAT(archive_names(*outcome), testing::IsSupersetOf({std::string("Kelvorne/service.log"),
                                                                std::string("Kelvorne/APPDATA/settings.ini"),
                                                                std::string("manifest.json")}));
    EXPECT_THAT(out.text(), testing::HasSubstr("WARNING: The staging folder could not be removed; the next "
                                               "collection removes it: "));
    EXPECT_EQ(staging_folders().size(), 1u);
    const auto held = scanner.held();
    EXPECT_TRUE(std::ranges::any_of(held, [&](const fs::path& file) { return file == platform::to_path(*outcome); }))
        << "the scanner opened the archive too";
    EXPECT_FALSE(sync_client.held().empty());
  }
  test::CapturedStdout out;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_TRUE(staging_folders().empty());
  EXPECT_THAT(out.text(), testing::HasSubstr("INFO: Removed the staging folder of an earlier run: "));
}

// An administrator's credentials typed for a standard user: the program runs as the
// administrator, but the archive, the earlier packages, the profile and the caches (roaming and
// local) are the user's at the machine. The seam gives a user whose folders differ from the
// process's.
TEST_F(CollectionRunTest, AnotherInteractiveUsersDesktopAndProfileServeTheRun) {
  const fs::path their_desktop = dir / L"theirs\\Desktop", their_app_data = dir / L"theirs\\AppData\\Roaming",
                 their_local = dir / L"theirs\\AppData\\Local";
  fs::create_directories(their_desktop);
  test::write_text(their_desktop / L"VKT_kelvorne_2.1_7_uins.zip", "theirs");
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_8_uins.zip", "own");
  test::write_text(their_app_data / L"Kelvorne\\theirs.txt", "theirs");
  test::write_text(dir / L"roaming\\Kelvorne\\own.txt", "own");
  test::write_text(their_app_data / L"Kelvorne\\db\\cache.bin", "their cache");
  test::write_text(dir / L"roaming\\Kelvorne\\db\\cache.bin", "own cache");
  test::write_text(their_local / L"Kelvorne\\db\\x", "");
  test::write_text(their_local / L"Kelvorne\\Media\\their.png", "their media");
  test::write_text(dir / L"local\\Kelvorne\\db\\x", "");
  test::write_text(dir / L"local\\Kelvorne\\Media\\own.png", "own media");
  int asked = 0;
  services->user_at_machine = [&]() -> Result<MachineUser> {
    ++asked;
    return MachineUser{"PC\\standard", true, [=]() -> Result<fs::path> { return their_desktop; },
                       [=]() -> Result<fs::path> { return their_app_data; },
                       [=]() -> Result<fs::path> { return their_local; }, nullptr};
  };
  test::CapturedStdout out;
  const auto kept = run_keeping();
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;

  EXPECT_EQ(platform::to_path(*kept.outcome).parent_path(), their_desktop);
  EXPECT_EQ(names_in(dir / L"Desktop"), std::vector<std::string>{"VKT_kelvorne_2.1_8_uins.zip"});
  const auto names = archive_names(*kept.outcome);
  EXPECT_THAT(names, testing::Contains("Kelvorne/APPDATA/theirs.txt"));
  EXPECT_THAT(names, testing::Not(testing::Contains("Kelvorne/APPDATA/own.txt")));
  EXPECT_FALSE(fs::exists(their_app_data / L"Kelvorne\\db")) << "the user's caches are cleared";
  EXPECT_FALSE(fs::exists(their_local / L"Kelvorne\\Media")) << "their local media too";
  EXPECT_TRUE(fs::exists(dir / L"roaming\\Kelvorne\\db\\cache.bin")) << "the administrator's are not";
  EXPECT_TRUE(fs::exists(dir / L"local\\Kelvorne\\Media\\own.png")) << "the administrator's are not";
  const auto lines = out.lines();
  EXPECT_THAT(lines, testing::Contains("WARNING: 检测到桌面存在日志包: VKT_kelvorne_2.1_7_uins.zip"));
  EXPECT_THAT(lines, testing::Contains(testing::HasSubstr("the desktop and profile of PC\\standard are used")));
  EXPECT_EQ(asked, 1) << "one user for the whole run";
  EXPECT_THAT(test::archive_entry_text(platform::to_path(*kept.outcome), "manifest.json"),
              testing::HasSubstr(R"(,"profile_of_other_user":true})"));
}

// A desktop redirected to a network share that only its user may write: the administrator is
// refused there (answered so by the patch below, as Wine has no such share), the user is not, and
// the package is made as the user.
struct ShareOfTheUser {
  static fs::path& share() {
    static fs::path folder;
    return folder;
  }
  static HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
    platform::unique_handle thread_token;
    const bool as_user = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, thread_token.put());
    if (std::wstring_view(path).contains(share().native()) && !as_user) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const auto original = reinterpret_cast<decltype(&CreateFileW)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW")));
    return original(path, access, sharing, security, disposition, flags, model);
  }
};

TEST_F(CollectionRunTest, ADesktopOnAShareThatRefusesTheAdministratorStillReceivesThePackage) {
  const fs::path share = dir / L"share\\alice\\Desktop";
  fs::create_directories(share);
  ShareOfTheUser::share() = share;
  platform::unique_handle own;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, own.put()));
  auto token = std::make_shared<const platform::unique_handle>(std::move(own));
  services->user_at_machine = [&, roaming = dir / L"roaming", local = dir / L"local"]() -> Result<MachineUser> {
    return MachineUser{"OFFICE\\alice", true, [share]() -> Result<fs::path> { return share; },
                       [roaming]() -> Result<fs::path> { return roaming; },
                       [local]() -> Result<fs::path> { return local; }, token};
  };
  const test::ImportPatch patch("CreateFileW", reinterpret_cast<void*>(&ShareOfTheUser::create_file));
  ASSERT_TRUE(patch.patched());
  test::CapturedStdout out;
  const auto kept = run_keeping();
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
  EXPECT_EQ(platform::to_path(*kept.outcome).parent_path(), share);
  EXPECT_EQ(names_in(share), std::vector<std::string>{platform::to_path(*kept.outcome).filename().string()});
}

// The same user: the program's own folders, and the manifest says so.
TEST_F(CollectionRunTest, TheProgramsOwnUserKeepsItsOwnDesktopAndProfile) {
  test::write_text(dir / L"roaming\\Kelvorne\\own.txt", "own");
  services->user_at_machine = []() -> Result<MachineUser> { return MachineUser{"PC\\me", false, {}, {}, {}, nullptr}; };
  test::CapturedStdout out;
  const auto kept = run_keeping();
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
  EXPECT_EQ(platform::to_path(*kept.outcome).parent_path(), dir / L"Desktop");
  EXPECT_THAT(archive_names(*kept.outcome), testing::Contains("Kelvorne/APPDATA/own.txt"));
  EXPECT_THAT(test::archive_entry_text(platform::to_path(*kept.outcome), "manifest.json"),
              testing::HasSubstr(R"("profile_of_other_user":false})"));
}

// Nobody to be found at the machine (a service's session, a failed lookup): the program's own
// user never stands in. The console tool fails unless told where the package goes, the window
// asks; either way no profile or cache of the program's own user is touched.
TEST_F(CollectionRunTest, WithoutTheUserAtTheMachineThePackageGoesOnlyWhereTheCallerSays) {
  test::write_text(dir / L"roaming\\Kelvorne\\own.txt", "own");
  test::write_text(dir / L"roaming\\Kelvorne\\db\\cache.bin", "own cache");
  services->user_at_machine = []() -> Result<MachineUser> { return fail("nobody is logged on in this program's session"); };
  const fs::path chosen = dir / L"chosen";
  fs::create_directories(chosen);
  struct Case {
    const char* name;
    bool may_ask;
    std::optional<fs::path> save_folder, picked;
    std::optional<std::string> fails;  // the start of the error, or where the package goes
  };
  const Case cases[] = {
      {"the console tool", false, std::nullopt, std::nullopt, "Name the folder for the package with --output: "},
      {"the console tool with --output", false, chosen, std::nullopt, std::nullopt},
      {"the window, a folder picked", true, std::nullopt, chosen, std::nullopt},
      {"the window, the picker cancelled", true, std::nullopt, std::nullopt, "No folder was chosen for the package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int picked = 0;
    services->pick_folder = [&](std::string_view) {
      ++picked;
      return c.picked;
    };
    test::CapturedStdout out;
    KeptRun kept{CollectionRun::create(services), {}};
    kept.collection.may_ask_for_folder = c.may_ask;
    kept.collection.save_folder = c.save_folder;
    auto [sender, receiver] = make_progress_channel();
    kept.outcome = kept.collection.run(sender);
    EXPECT_EQ(picked, c.may_ask && !c.save_folder ? 1 : 0);
    if (c.fails) {
      ASSERT_FALSE(kept.outcome);
      EXPECT_THAT(kept.outcome.error().text, testing::StartsWith(*c.fails));
      EXPECT_THAT(kept.outcome.error().text, testing::EndsWith("nobody is logged on in this program's session"));
    } else {
      ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
      EXPECT_EQ(platform::to_path(*kept.outcome).parent_path(), chosen);
      EXPECT_THAT(archive_names(*kept.outcome), testing::Not(testing::Contains("Kelvorne/APPDATA/own.txt")));
      EXPECT_THAT(kept.collection.issues,
                  testing::Contains("AppData collection failed for Kelvorne: nobody is logged on in this program's session"));
      fs::remove(platform::to_path(*kept.outcome));
    }
    EXPECT_EQ(names_in(dir / L"Desktop"), std::vector<std::string>{}) << "the program's own desktop is not used";
    EXPECT_TRUE(fs::exists(dir / L"roaming\\Kelvorne\\db\\cache.bin")) << "nor its caches";
  }
}

// Security software that keeps its own key closed is no reason to fail a collection.
TEST_F(CollectionRunTest, AProductKeyThatCannotBeOpenedIsSkippedAndTheRunGoesOn) {
  test::set_string(L"SOFTWARE\\A Locked", L"InstallLocation", L"x");
  test::deny_access(L"SOFTWARE\\A Locked");
  Result<std::string> outcome;
  test::CapturedStdout out;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_THAT(platform::to_path(*outcome).filename().string(), testing::StartsWith("VKT_kelvorne_2.1_"));
  EXPECT_THAT(out.lines(), testing::Contains(testing::StartsWith(
                               "WARNING: Skipped the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\A Locked, ")));
}

TEST_F(CollectionRunTest, ARegistryKeyThatCannotBeOpenedStopsTheRun) {
  // The uninstall list itself, not one product's key.
  test::deny_access(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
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

// Whether the process has an administrator's rights, as the run asks it (membership of the
// Administrators group), answered by the test.
BOOL answered_elevation = FALSE;
BOOL WINAPI answering_membership(HANDLE, PSID sid, PBOOL member) {
  EXPECT_TRUE(IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
  *member = answered_elevation;
  return TRUE;
}

// An elevated run's staging folder is asked for with the Administrators-and-SYSTEM-only
// descriptor, an unelevated run's with none (Wine keeps only part of a folder's access list, so
// the request is checked).
TEST_F(CollectionRunTest, AnElevatedRunsStagingFolderIsForAdministratorsAndSystemOnly) {
  const test::ImportPatch elevation("CheckTokenMembership", reinterpret_cast<void*>(&answering_membership));
  ASSERT_TRUE(elevation.patched()) << "nothing asks CheckTokenMembership";
  for (const BOOL elevated : {TRUE, FALSE}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    answered_elevation = elevated;
    const test::FolderCreations creations;
    ASSERT_TRUE(creations.patched());
    test::CapturedStdout out;
    Result<std::string> outcome;
    run(outcome);
    ASSERT_TRUE(outcome) << outcome.error().text;
    std::vector<std::wstring> staging_descriptors;
    for (const auto& created : creations.created())
      if (fs::path(created.path).filename().native().starts_with(L"VKT_logs_"))
        staging_descriptors.push_back(created.descriptor);
    EXPECT_EQ(staging_descriptors,
              std::vector<std::wstring>{elevated ? L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" : L""});
    ASSERT_TRUE(platform::delete_file(platform::to_path(*outcome)));  // no earlier package for the next run
  }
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
  // The SOFTWARE key becomes unreadable once the archive is written: only the clean-up's lookup
  // meets it (a single product's key below it would be skipped).
  uninstall_kelvorne();
  archive_written = [](const ArchiveSummary&) { test::deny_access(L"SOFTWARE"); };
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
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries.back().name, "manifest.json");
  EXPECT_EQ(entries[entries.size() - 2].name, "skipped_files.txt");
  EXPECT_EQ(entries[entries.size() - 2].size, skipped_size);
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

// A folder of the profile that cannot be listed is named in the issues; the rest of the profile is
// copied and packed.
TEST_F(CollectionRunTest, AProfileFolderThatCannotBeListedIsLeftOutAndTheRestPacked) {
  const fs::path profile = dir / L"roaming\\Kelvorne";
  test::write_text(profile / L"settings.json", "{}");
  test::write_text(profile / L"closed\\inside.txt", "x");
  // Another program has the folder open and shares nothing, so it cannot be listed.
  const auto holder = test::lock_file(profile / L"closed");
  ASSERT_TRUE(holder);
  test::CapturedStdout out;
  const auto [collection, outcome] = run_keeping();
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_THAT(collection.issues, testing::Contains(testing::StartsWith(
                                     "Failed to copy: " + platform::path_text(profile / L"closed") + " - ")));
  const auto entries = archive_names(*outcome);
  EXPECT_THAT(entries, testing::IsSupersetOf({std::string("Kelvorne/APPDATA/settings.json"),
                                              std::string("skipped_files.txt")}));
  EXPECT_THAT(entries, testing::Not(testing::Contains("Kelvorne/APPDATA/closed/inside.txt")));
}

// The staging folder's name is predictable and the temporary folder is the user's: links planted
// at the coming names, or inside folders made there ahead of the run, are never written through.
TEST_F(CollectionRunTest, LinksPlantedAtOrInsideTheStagingNamesAreNeverWrittenThrough) {
  const fs::path temp = dir / L"tmp", elsewhere = dir / L"elsewhere";
  ASSERT_TRUE(platform::create_directories(temp));
  ASSERT_TRUE(platform::create_directories(elsewhere));
  test::write_text(dir / L"roaming\\Kelvorne\\settings.json", "{}");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<fs::path> links;
  for (long long t = now; t < now + 20; ++t) {
    const fs::path name = temp / ("VKT_logs_" + std::to_string(t));
    if (t % 2) {
      links.push_back(name);
    } else {
      ASSERT_TRUE(platform::create_directories(name));
      links.push_back(name / L"EVTX");
      links.push_back(name / L"AppData_Kelvorne");
    }
  }
  for (const auto& link : links) ASSERT_TRUE(test::make_unix_symlink(link, elsewhere));
  Result<std::string> outcome;
  {
    test::ScopedEnv tmp("TMP", temp.wstring());
    test::ScopedEnv temp_env("TEMP", temp.wstring());
    test::CapturedStdout out;
    run(outcome);
  }
  for (const auto& link : links) test::remove_unix_symlink(link);

  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_TRUE(test::tree(elsewhere).empty()) << "nothing was written through a link";
  EXPECT_THAT(archive_names(*outcome), testing::Contains("Kelvorne/APPDATA/settings.json"));
}

// The elevated run works in folders the user controls, where they can make any folder a junction
// (a Unix link stands in for it here) to a place only administrators may touch. Wherever the
// link is planted, nothing behind it is read, packed or deleted, the run names it and still
// ends with its archive.
TEST_F(CollectionRunTest, ALinkPlantedInTheUsersFoldersLeadsNowhere) {
  const fs::path victim = dir / L"victim";
  const auto plant_victim = [&] {
    test::write_text(victim / L"secret.txt", "administrators only");
    test::write_text(victim / L"db\\x.bin", "not a cache");
    test::write_text(victim / L"Media\\a.png", "not a cache");
    return test::tree(victim);
  };
  const struct {
    const char* name;
    fs::path link, target;
    std::string issue;  // how skipped_files.txt names it; empty when it names nothing
  } cases[] = {
      {"the profile folder", dir / L"roaming\\Kelvorne", victim,
       "AppData directory is a link, not collected: " + (dir / L"roaming\\Kelvorne").string()},
      {"the profile's db", dir / L"roaming\\Kelvorne\\db", victim / L"db", ""},
      {"a folder on the way to a db", dir / L"roaming\\Kelvorne\\Cache", victim, ""},
      {"the local data folder", dir / L"local\\Kelvorne", victim, ""},
      {"a media folder beside a db", dir / L"local\\Kelvorne\\Cache\\Media", victim, ""},
      {"the ProgramData folder", dir / L"programdata\\Kelvorne", victim, ""},
      {"a partial archive on the desktop", dir / L"Desktop\\VKT_kelvorne_2.1_1_uins.zip.partial", victim, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto untouched = plant_victim();
    if (c.link.parent_path() != dir / L"roaming") test::write_text(dir / L"roaming\\Kelvorne\\own.txt", "own");
    ASSERT_TRUE(platform::create_directories(c.link.parent_path()));
    if (c.link.filename() == L"Media") {
      ASSERT_TRUE(platform::create_directories(c.link.parent_path() / L"db"));
    }
    ASSERT_TRUE(test::make_unix_symlink(c.link, c.target));
    test::CapturedStdout out;
    auto kept = run_keeping();
    test::remove_unix_symlink(c.link);
    ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
    EXPECT_EQ(test::tree(victim), untouched) << "nothing behind the link was deleted";
    for (const auto& entry : archive_names(*kept.outcome)) {
      EXPECT_THAT(entry, testing::Not(testing::HasSubstr("secret")));
      if (entry.starts_with("Kelvorne/APPDATA/")) {
        EXPECT_NE(test::archive_entry_text(platform::to_path(*kept.outcome), entry), "administrators only") << entry;
      }
    }
    if (!c.issue.empty()) {
      EXPECT_THAT(kept.collection.issues, testing::Contains(c.issue));
    }
    fs::remove(platform::to_path(*kept.outcome));
    fs::remove_all(dir / L"roaming\\Kelvorne");
    fs::remove_all(dir / L"local\\Kelvorne");
  }
}

// Wine shows a Unix link to a file as a plain file, where Windows lists a symbolic link to a file
// as a reparse point: the listing is answered as Windows would, while the link itself is real
// (and Wine follows it). It is not packed, and the files that are packed are opened as
// themselves, never through a link at their place.
struct AsWindowsListsLinks {
  static std::wstring& link_name() {
    static std::wstring name;
    return name;
  }
  static std::vector<std::pair<std::wstring, DWORD>>& opens() {
    static std::vector<std::pair<std::wstring, DWORD>> made;
    return made;
  }
  template <class Function>
  static Function* original(const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
  }
  static void mark(WIN32_FIND_DATAW* data) {
    if (link_name() == data->cFileName) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  }
  static HANDLE WINAPI find_first(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS ops,
                                  LPVOID filter, DWORD flags) {
    const HANDLE found = original<decltype(FindFirstFileExW)>("FindFirstFileExW")(pattern, level, data, ops, filter, flags);
    if (found != INVALID_HANDLE_VALUE) mark(static_cast<WIN32_FIND_DATAW*>(data));
    return found;
  }
  static BOOL WINAPI find_next(HANDLE find, LPWIN32_FIND_DATAW data) {
    const BOOL found = original<decltype(FindNextFileW)>("FindNextFileW")(find, data);
    if (found) mark(data);
    return found;
  }
  static HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE model) {
    opens().emplace_back(path, flags);
    return original<decltype(CreateFileW)>("CreateFileW")(path, access, share, security, disposition, flags, model);
  }
};

TEST_F(CollectionRunTest, ALinkToAFileInTheProfileIsNotPackedAndNoProfileFileIsOpenedThroughALink) {
  test::write_text(dir / L"victim\\secret.txt", "administrators only");
  test::write_text(dir / L"roaming\\Kelvorne\\own.txt", "own");
  const fs::path link = dir / L"roaming\\Kelvorne\\notes.txt";
  // Wine gives no process handle for a Linux program: the link itself tells that it was made.
  (void)platform::run_process(L"Z:\\bin\\ln", {"-s", test::unix_path(dir / L"victim\\secret.txt"), test::unix_path(link)},
                              std::chrono::seconds(60));
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(link); }, std::chrono::seconds(5)));
  AsWindowsListsLinks::link_name() = L"notes.txt";
  AsWindowsListsLinks::opens().clear();
  KeptRun kept{CollectionRun::create(services), {}};
  {
    const test::ImportPatch first("FindFirstFileExW", reinterpret_cast<void*>(&AsWindowsListsLinks::find_first));
    const test::ImportPatch next("FindNextFileW", reinterpret_cast<void*>(&AsWindowsListsLinks::find_next));
    const test::ImportPatch open("CreateFileW", reinterpret_cast<void*>(&AsWindowsListsLinks::create_file));
    ASSERT_TRUE(first.patched() && next.patched() && open.patched());
    test::CapturedStdout out;
    auto [sender, receiver] = make_progress_channel();
    kept.outcome = kept.collection.run(sender);
  }
  test::remove_unix_symlink(link);
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
  const auto names = archive_names(*kept.outcome);
  EXPECT_THAT(names, testing::Contains("Kelvorne/APPDATA/own.txt"));
  EXPECT_THAT(names, testing::Not(testing::Contains("Kelvorne/APPDATA/notes.txt")));
  EXPECT_THAT(kept.collection.issues, testing::Contains("Not packed, it is a link: " + link.string()));
  const auto profile = (dir / L"roaming\\Kelvorne\\").wstring();
  size_t profile_opens = 0;
  for (const auto& [path, flags] : AsWindowsListsLinks::opens()) {
    if (!path.contains(profile)) continue;
    ++profile_opens;
    EXPECT_NE(flags & FILE_FLAG_OPEN_REPARSE_POINT, 0u) << platform::path_text(path);
  }
  EXPECT_GE(profile_opens, 1u) << "own.txt was opened to be packed";
}

// One collection at a time on the machine: a second one fails at once and touches nothing of the
// first (its partial archive, its caches); once the first has ended, the next run goes ahead.
TEST_F(CollectionRunTest, ASecondCollectionWhileOneRunsFailsAndTouchesNothing) {
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_1_uins.zip.partial", "being written by the first run");
  std::promise<void> taken, ended;
  std::thread first([&] {
    auto mutex = platform::NamedMutex::try_take(services->collection_mutex_name);
    EXPECT_TRUE(mutex && *mutex);
    taken.set_value();
    ended.get_future().wait();
  });
  taken.get_future().wait();
  Result<std::string> outcome;
  std::vector<ProgressEvent> events;
  {
    test::CapturedStdout out;
    events = run(outcome);
  }
  ended.set_value();
  first.join();

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "Another collection is running");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "错误：Another collection is running");
  EXPECT_EQ(names_in(dir / L"Desktop"), (std::vector<std::string>{"VKT_kelvorne_2.1_1_uins.zip.partial"}));
  EXPECT_TRUE(fs::exists(dir / L"Kelvorne\\db\\x.bin"));
  EXPECT_TRUE(staging_folders().empty());

  test::CapturedStdout out;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(names_in(dir / L"Desktop"), (std::vector<std::string>{platform::to_path(*outcome).filename().string()}))
      << "the partial archive a killed run left is deleted";
}

// Somebody made an object of the lock's name first: the run fails at once, says that it is no
// collection, and touches nothing.
TEST_F(CollectionRunTest, ALockNameTakenBySomethingElseIsNoRunningCollection) {
  const platform::unique_handle squatter(CreateEventW(nullptr, TRUE, FALSE, services->collection_mutex_name.c_str()));
  ASSERT_TRUE(squatter);
  Result<std::string> outcome;
  {
    test::CapturedStdout out;
    run(outcome);
  }
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "The collection lock is held by something else (an object of another kind)");
  EXPECT_TRUE(names_in(dir / L"Desktop").empty());
  EXPECT_TRUE(fs::exists(dir / L"Kelvorne\\db\\x.bin"));
  EXPECT_TRUE(staging_folders().empty());
}

// What a killed run leaves: its staging folder (no living owner) and its partial archive. The
// next run removes both; a staging folder whose run still lives is left alone.
TEST_F(CollectionRunTest, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  const fs::path orphan = platform::temp_folder() / L"VKT_logs_1000";
  test::write_text(orphan / L"AppData_Kelvorne\\copy.txt", "a copy of the user's data");
  test::write_text(orphan / staging_owner_file, "");  // left by the run that was killed
  test::write_text(dir / L"Desktop\\VKT_kelvorne_2.1_1000_uins.zip.partial", "cut short");
  auto living = StagingFolder::create(platform::temp_folder(), 2000, platform::FolderAccess::inherited);
  ASSERT_TRUE(living) << living.error().text;
  test::write_text(living->path() / L"report.txt", "still being collected");

  test::CapturedStdout out;
  Result<std::string> outcome;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_EQ(names_in(living->path()), (std::vector<std::string>{".vkt-run", "report.txt"}));
  EXPECT_EQ(names_in(dir / L"Desktop"), (std::vector<std::string>{platform::to_path(*outcome).filename().string()}));
  EXPECT_THAT(out.lines(), testing::Contains("INFO: Removed the staging folder of an earlier run: " +
                                             platform::path_text(orphan)));
}

// However a run ends, the machine holds no half-made package and no copy of the user's data:
// stopped (the window went away) after any number of events, or failed to make its archive. An
// archive under its own name is complete; the caches are cleared only once it exists.
TEST_F(CollectionRunTest, AStopOrAFailureAtAnyPointLeavesNothingHalfMade) {
  for (int i = 0; i < 30; ++i)
    test::write_text(dir / L"roaming\\Kelvorne\\logs" / (std::to_wstring(i) + L".log"), std::string(20'000, 'a' + i % 26));
  const auto expect_nothing_half_made = [&](const Result<std::string>& outcome) {
    EXPECT_TRUE(staging_folders().empty()) << "no staging folder";
    const auto desktop = names_in(dir / L"Desktop");
    EXPECT_LE(desktop.size(), 1u);
    for (const auto& name : desktop) {
      EXPECT_TRUE(name.ends_with("_uins.zip")) << name;
      EXPECT_THAT(archive_names(platform::path_text(dir / L"Desktop" / platform::to_path(name))),
                  testing::IsSupersetOf({std::string("skipped_files.txt"), std::string("manifest.json")}))
          << "complete";
    }
    if (desktop.empty()) {
      EXPECT_TRUE(fs::exists(dir / L"Kelvorne\\db\\x.bin")) << "caches kept without an archive";
    }
    if (outcome) {
      EXPECT_EQ(desktop.size(), 1u);
    }
    for (const auto& name : desktop) fs::remove(dir / L"Desktop" / platform::to_path(name));
    test::write_text(dir / L"Kelvorne\\db\\x.bin", "cache");
  };

  std::size_t total = 0;
  {
    Result<std::string> outcome;
    test::CapturedStdout out;
    total = run(outcome).size();
    ASSERT_TRUE(outcome) << outcome.error().text;
    expect_nothing_half_made(outcome);
  }
  for (const std::size_t stop_after : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{8}, total / 2,
                                       total - 8, total - 6, total - 4, total - 3}) {
    SCOPED_TRACE("stopped after " + std::to_string(stop_after) + " of " + std::to_string(total) + " events");
    auto [sender, receiver] = make_progress_channel();
    std::optional<ProgressReceiver> window(std::move(receiver));
    Result<std::string> outcome;
    test::CapturedStdout out;
    std::thread worker([&, sender = std::move(sender)] { outcome = CollectionRun::create(services).run(sender); });
    for (std::size_t received = 0; received < stop_after && window->receive(); ++received) {
    }
    window.reset();
    worker.join();
    expect_nothing_half_made(outcome);
  }

  // The partial archive's name (without the device's mark, not known yet when it is made) is
  // taken by a folder for the coming seconds: the archive cannot be begun, nothing is collected.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (long long t = now; t < now + 30; ++t)
    ASSERT_TRUE(platform::create_directories(dir / L"Desktop" /
                                             ("VKT_kelvorne_2.1_" + std::to_string(t) + ".zip.partial")));
  Result<std::string> outcome;
  test::CapturedStdout out;
  const auto events = run(outcome);
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(std::ranges::any_of(events, [](const auto& e) { return e.text == "Collecting Software Logs..."; }));
  EXPECT_TRUE(staging_folders().empty()) << "no staging folder after a failure";
  EXPECT_TRUE(fs::exists(dir / L"Kelvorne\\db\\x.bin"));
}

// The profile is listed, never copied, and packed from where it lies while the other collectors
// run: what the application changed after the listing is packed as it is then; a file deleted
// since the listing, or held without sharing, is left out and named in the issues,
// "skipped_files.txt" and the manifest, whose entries list only what was packed. Its data lie
// before every report's in the file.
TEST_F(CollectionRunTest, TheProfileIsPackedFromWhereItLiesAndWhatCannotBeReadIsLeftOut) {
  // The profile listed first: the listing of the other comes before the packing begins.
  const std::string product = make_target_table().begin()->second.name;
  const fs::path profile = dir / L"roaming" / platform::to_path(product);
  test::write_text(profile / L"settings.ini", "settings");
  test::write_text(profile / L"logs\\app.log", "line 1\n");
  test::write_text(profile / L"gone.txt", "deleted after the listing");
  test::write_text(profile / L"locked.db", "held by its application");
  platform::unique_hfile lock;
  // Asked for the other profile, after this one was listed and before the packing begins.
  int asked = 0;
  services->app_data_folder = [&]() -> Result<fs::path> {
    if (++asked == 2) {
      EXPECT_TRUE(platform::delete_file(profile / L"gone.txt"));
      std::ofstream(profile / L"logs\\app.log", std::ios::app | std::ios::binary) << "line 2\n";
      lock = test::lock_file(profile / L"locked.db");
    }
    return dir / L"roaming";
  };
  std::vector<std::string> staged;  // what the staging folder held while the others collected
  auto devices = std::make_shared<test::FakeDeviceSource>();
  devices->on_list = [&](const std::wstring&) {
    if (!staged.empty()) return;
    for (const auto& folder : staging_folders())
      for (const auto& [name, content] : test::tree(platform::temp_folder() / platform::to_path(folder)))
        staged.push_back(name);
  };
  services->devices = devices;
  test::CapturedStdout out;
  const auto [collection, outcome] = run_keeping();
  ASSERT_TRUE(outcome) << outcome.error().text;
  ASSERT_TRUE(lock) << "the other profile was asked for";

  EXPECT_THAT(staged, testing::Not(testing::IsEmpty()));
  EXPECT_THAT(staged, testing::Each(testing::Not(testing::HasSubstr("AppData")))) << "no profile copy";
  const auto in_file = test::names_in_file_order(test::read_text(platform::to_path(*outcome)));
  ASSERT_GE(in_file.size(), 2u);
  EXPECT_THAT(std::vector<std::string>(in_file.begin(), in_file.begin() + 2),
              testing::UnorderedElementsAre(product + "/APPDATA/settings.ini", product + "/APPDATA/logs/app.log"));
  const auto entries = archive_names(*outcome);
  EXPECT_THAT(entries, testing::IsSupersetOf({std::string(product + "/APPDATA/settings.ini"),
                                              std::string(product + "/APPDATA/logs/app.log")}));
  EXPECT_THAT(entries, testing::Not(testing::Contains(
                           testing::AnyOf(product + "/APPDATA/gone.txt", product + "/APPDATA/locked.db"))));
  EXPECT_EQ(test::archive_entry_text(platform::to_path(*outcome), product + "/APPDATA/logs/app.log"),
            "line 1\nline 2\n");

  const std::string gone = "Failed to copy: " + platform::path_text(profile / L"gone.txt") + " - ";
  const std::string locked = "Failed to copy: " + platform::path_text(profile / L"locked.db") + " - ";
  const auto left_out = [&](const std::string& start, const std::string& code) {
    return testing::AllOf(testing::StartsWith(start), testing::EndsWith("(os error " + code + ")"));
  };
  EXPECT_THAT(collection.issues, testing::IsSupersetOf({left_out(gone, "2"), left_out(locked, "32")}));
  std::string skipped_lines;
  for (const auto& issue : collection.issues) skipped_lines += issue + "\n";
  EXPECT_EQ(test::archive_entry_text(platform::to_path(*outcome), "skipped_files.txt"), skipped_lines);
  const std::string manifest = test::archive_entry_text(platform::to_path(*outcome), "manifest.json");
  for (const auto& issue : collection.issues) {
    std::string json;
    append_json_string(json, issue);
    EXPECT_THAT(manifest, testing::HasSubstr(json));
  }
  EXPECT_THAT(manifest, testing::HasSubstr("\"" + product + "/APPDATA/settings.ini\""));
  EXPECT_THAT(manifest, testing::Not(testing::HasSubstr("APPDATA/gone.txt")));
  EXPECT_THAT(manifest, testing::Not(testing::HasSubstr("APPDATA/locked.db")));
  EXPECT_THAT(out.lines(), testing::Contains(testing::StartsWith("WARNING: Left out of the archive: " +
                                                                 platform::quoted(profile / L"locked.db") + " - ")));
}

// A machine where everything is found but one profile file that its application holds: that
// file is the run's only issue, and the run's verdict on the console counts it, however early or
// late the packing meets it.
TEST_F(CollectionRunTest, AFileLeftOutWhilePackingIsCountedInTheRunsVerdict) {
  test::StubFolder stubs;
  for (const char* program : {"tasklist", "taskkill"}) stubs.add(program);
  test::install_working_programs(stubs);
  services->resolve_program = stubs.resolver();
  for (const wchar_t* log : {L"System.evtx", L"Application.evtx", L"HardwareEvents.evtx"})
    test::write_text(dir / L"evtx" / log, "ElfFile");
  const std::wstring orvyn = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORVYN";
  test::set_string(orvyn, L"DisplayName", L"ORVYN");
  test::set_string(orvyn, L"DisplayVersion", L"5.0");
  test::set_string(L"SOFTWARE\\Other Maker", L"InstallLocation", (dir / L"ORVYN").wstring());
  for (const wchar_t* product : {L"Kelvorne", L"ORVYN"})
    test::write_text(dir / product / L"resources\\service\\x64\\service.log", "started\n");
  test::write_text(dir / L"roaming\\ORVYN\\settings.ini", "settings");
  const fs::path profile = dir / L"roaming\\Kelvorne";
  test::write_text(profile / L"settings.ini", "settings");
  test::write_text(profile / L"locked.db", "held by its application");
  const auto lock = test::lock_file(profile / L"locked.db");
  KeptRun kept{CollectionRun::create(services), {}};
  test::CapturedStdout out;
  auto [sender, receiver] = make_progress_channel();
  kept.outcome = kept.collection.run(sender);
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
  ASSERT_EQ(kept.collection.issues.size(), 1u) << testing::PrintToString(kept.collection.issues);
  EXPECT_THAT(kept.collection.issues[0], testing::StartsWith("Failed to copy: " + platform::path_text(profile / L"locked.db")));
  const auto lines = out.lines();
  EXPECT_THAT(lines, testing::Contains("WARNING: Log collection completed with some issues."));
  EXPECT_THAT(lines, testing::Not(testing::Contains("INFO: Log collection completed successfully.")));
}

// A maker's device seen by the device collector labels the archive twice: its name ends in
// "_ins.zip", and its manifest says so.
TEST_F(CollectionRunTest, AMakersDeviceNamesTheArchiveInsAndIsInItsManifest) {
  auto devices = std::make_shared<test::FakeDeviceSource>();
  test::FakeDevice maker;
  maker.instance_id = L"USB\\VID_5A17&PID_0001\\5&2c4b6f1&0&2";
  maker.properties = {{SPDRP_DEVICEDESC, test::text(L"Kelvorne Probe")}, {SPDRP_CLASS, test::text(L"USB")}};
  devices->usb.devices = {maker};
  services->devices = devices;
  test::CapturedStdout out;
  Result<std::string> outcome;
  run(outcome);
  ASSERT_TRUE(outcome) << outcome.error().text;

  const fs::path archive = platform::to_path(*outcome);
  const std::string name = platform::to_utf8(archive.filename().native());
  EXPECT_TRUE(name.starts_with("VKT_kelvorne_2.1_") && name.ends_with("_ins.zip")) << name;
  EXPECT_THAT(out.lines(), testing::Contains("INFO: VID_5A17设备检测结果: 已检测到 (ins)"));
  const std::string manifest = test::archive_entry_text(archive, "manifest.json");
  EXPECT_NE(manifest.find(R"("device_detected":true)"), std::string::npos) << manifest;
}

// Everything personal planted on a machine: harvested (the computer's name, the registered
// owner, the machine's GUID and product ID, a device's serial), found (a public address, a MAC,
// an e-mail, a domain SID) and added (a word), in the reports, the profile's text, a database and
// an event log. None leaves in the package; the map beside the key holds each; the package holds
// no map; the event log still reads as one; what support needs stays.
TEST_F(CollectionRunTest, TheMaskedPackageCarriesNothingPersonalAndTheMapStaysInTheUsersLocalData) {
  services->privacy_policy = [] { return PrivacyPolicy{}; };
  fs::create_directories(dir / L"local");  // the user's local application data
  // Windows (and Wine) read the computer's name from HKLM, here the test's own.
  for (const wchar_t* key : {L"ActiveComputerName", L"ComputerName"})
    test::set_string(std::wstring(L"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\") + key, L"ComputerName",
                     L"KESTREL-DESK7");
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computer_size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &computer_size)) << GetLastError();
  const std::string host = platform::to_utf8(computer);
  const std::wstring current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  test::set_string(current, L"RegisteredOwner", L"Alice Nightly");
  test::set_string(current, L"ProductId", L"00330-80000-00000-AA123");
  test::set_string(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", L"d3b07384-d113-4ec6-a1c2-9f5e0d3f7a11");
  auto devices = std::make_shared<test::FakeDeviceSource>();
  test::FakeDevice stick, probe;
  stick.instance_id = L"USBSTOR\\DISK&VEN_ACME&PROD_STICK\\AC1DB4E5F6071829&0";
  stick.properties = {{SPDRP_FRIENDLYNAME, test::text(L"Acme Stick of Alice")}};
  probe.instance_id = L"USB\\VID_5A17&PID_0001\\KLV0000123";
  probe.properties = {{SPDRP_DEVICEDESC, test::text(L"Kelvorne Probe")}};
  // The fake answers every enumerator with its "usb" set; the harvest keeps each device's own.
  devices->usb.devices = devices->all.devices = {probe, stick};
  services->devices = devices;

  const std::string planted = "Host Name: " + host + "\r\nRegistered Owner: Alice Nightly\r\n" +
                              "Product ID: 00330-80000-00000-AA123\r\nMachine Id: {D3B07384-D113-4EC6-A1C2-9F5E0D3F7A11}\r\n" +
                              "Disk: AC1DB4E5F6071829, probe KLV0000123, Acme Stick of Alice\r\n" +
                              "OS Version: 10.0.19041.1, ROOT\\WINEBUS\\0000, 192.168.1.20\r\n";
  test::StubFolder stubs;
  for (const char* program : {"tasklist", "taskkill", "powershell", "dxdiag", "ipconfig", "arp"}) stubs.add(program);
  stubs.add("systeminfo", test::StubScript().out(planted));
  stubs.add("netstat", test::StubScript().out("TCP 192.168.1.20:50123 8.8.4.4:443 ESTABLISHED\r\n"
                                              "Physical Address: 00-1A-2B-3C-4D-5E\r\n"));
  services->resolve_program = stubs.resolver();
  std::string security_log = test::read_text(fs::path(VKT_EVTX_FIXTURES) / "new-user-security.evtx");
  test::write_text(dir / L"evtx\\System.evtx", security_log);

  const std::string product = make_target_table().begin()->second.name;
  const fs::path profile = dir / L"roaming" / platform::to_path(product);
  test::write_text(profile / L"logs\\app.log", "signed in as alice.nightly@posteo.de on " + host +
                                                   " (S-1-5-21-1004336348-1177238915-682003330-1001)\n"
                                                   "Project Nightingale build 6.1.7601.23505\n");
  const std::string wide_log = "\xFF\xFE" + privacy::utf16le_from_utf8("host " + host + "\r\n");
  test::write_text(profile / L"logs\\wide.log", wide_log);
  test::write_text(profile / L"cache.sqlite", std::string("SQLite format 3\0", 16) + std::string(100, '\0') + host);

  std::optional<ArchiveSummary> summary;
  archive_written = [&](const ArchiveSummary& written) { summary = written; };
  services->user_at_machine = {};
  KeptRun kept{CollectionRun::create(services), {}};
  kept.collection.mask_words = {"Project Nightingale"};
  kept.collection.archive_written = archive_written;
  test::CapturedStdout out;
  auto [sender, receiver] = make_progress_channel();
  kept.outcome = kept.collection.run(sender);
  ASSERT_TRUE(kept.outcome) << kept.outcome.error().text;
  ASSERT_TRUE(summary && summary->masked);

  const fs::path archive = platform::to_path(*kept.outcome);
  const std::vector<std::string> personal = {host, "Alice Nightly", "00330-80000-00000-AA123",
                                             "D3B07384-D113-4EC6-A1C2-9F5E0D3F7A11", "AC1DB4E5F6071829",
                                             "Acme Stick of Alice", "8.8.4.4", "3C-4D-5E", "alice.nightly@posteo.de",
                                             "1004336348-1177238915-682003330", "Project Nightingale"};
  const auto lower = [](std::string_view text) { return platform::to_lower(text); };
  const auto wide = [](std::string_view text) { return privacy::utf16le_from_utf8(text); };
  std::string everything;
  for (const auto& name : archive_names(*kept.outcome)) {
    const std::string data = test::archive_entry_text(archive, name);
    ASSERT_FALSE(data.starts_with("<")) << name << ": " << data;
    if (name == product + "/APPDATA/cache.sqlite") {
      EXPECT_NE(data.find(host), std::string::npos) << "a database is packed as it is";
      continue;
    }
    everything += lower(name + "\n" + data);
  }
  for (const auto& value : personal) {
    EXPECT_EQ(everything.find(lower(value)), std::string::npos) << value;
    EXPECT_EQ(everything.find(lower(wide(value))), std::string::npos) << value;
  }
  for (const std::string kept_as_is : {"klv0000123", "10.0.19041.1", "root\\winebus\\0000", "192.168.1.20",
                                       "6.1.7601.23505", "00-1a-2b"})
    EXPECT_NE(everything.find(kept_as_is), std::string::npos) << kept_as_is;
  EXPECT_EQ(everything.find("\"original\""), std::string::npos) << "no map in the package";

  const std::string manifest = test::archive_entry_text(archive, "manifest.json");
  EXPECT_THAT(manifest, testing::HasSubstr(R"("privacy":{"level":"standard","source":"build","key":")"));
  EXPECT_THAT(manifest, testing::HasSubstr(R"({"name":")" + product +
                                           R"(/APPDATA/cache.sqlite","status":"not masked: 1 values"})"));

  // The event log is one still: its header and chunks where they were, every chunk's checksums right.
  const std::string masked_log = test::archive_entry_text(archive, "EVTX/System.evtx");
  ASSERT_EQ(masked_log.size(), security_log.size());
  EXPECT_EQ(masked_log.substr(0, 4096), security_log.substr(0, 4096));
  // The domain part of the new account's binary SID (S-1-5-21-3463664321-2923530833-3546627382-1000).
  std::string domain_part;
  for (const std::uint32_t sub : {3463664321u, 2923530833u, 3546627382u})
    for (int shift = 0; shift < 32; shift += 8) domain_part += static_cast<char>((sub >> shift) & 0xFF);
  EXPECT_NE(security_log.find(domain_part), std::string::npos);
  EXPECT_EQ(masked_log.find(domain_part), std::string::npos);
  for (size_t chunk = 4096; chunk + 65536 <= masked_log.size(); chunk += 65536) {
    const auto bytes = reinterpret_cast<const unsigned char*>(masked_log.data() + chunk);
    const auto le32 = [&](size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24); };
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(bytes), 8), std::string_view("ElfChnk\0", 8));
    std::uint32_t header = static_cast<std::uint32_t>(crc32(0, bytes, 120));
    header = static_cast<std::uint32_t>(crc32(header, bytes + 128, 384));
    EXPECT_EQ(le32(124), header) << "chunk at " << chunk;
    EXPECT_EQ(le32(52), static_cast<std::uint32_t>(crc32(0, bytes + 512, le32(48) - 512))) << "chunk at " << chunk;
  }

  // The map: beside the key in the user's local application data, holding every original.
  const fs::path masking_folder = dir / L"local\\VKTTools\\masking";
  ASSERT_FALSE(summary->masking_map.empty()) << out.text();
  EXPECT_EQ(platform::to_path(summary->masking_map).parent_path(), masking_folder);
  const std::string map = test::read_text(platform::to_path(summary->masking_map));
  for (const auto& value : {host, std::string("Alice Nightly"), std::string("8.8.4.4"), std::string("Project Nightingale")})
    EXPECT_NE(lower(map).find(lower(value)), std::string::npos) << value;
  EXPECT_EQ(names_in(dir / L"Desktop"), std::vector<std::string>{platform::to_utf8(archive.filename().native())});
  EXPECT_THAT(out.text(), testing::Not(testing::HasSubstr(summary->masking_map)));
}

}  // namespace
}  // namespace vkt
