// The software logs collector on real folders, the real registry (HKLM redirected to a scratch
// key) and a per-test APPDATA.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "collector/collectors/software_logs.h"
#include "collector/target_table.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "support/channel.h"
#include "support/file_tree.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::MatchesRegex;
using testing::Not;
using testing::UnorderedElementsAre;

// Runs the real collector over scratch folders, a redirected registry and a private APPDATA. A
// test lays out install folders, service logs and profile folders, starts a run with collect(),
// then checks what the run leaves: the issues, the output folder's tree, the profiles read through
// listed(), the channel's events and the console lines. The output folder shows only what was
// copied, while profile files appear only in the listing. Members are built in declaration order,
// so root has to stay above app_data and app_data above app_data_env.
class SoftwareLogsTest : public testing::Test {
 protected:
  // Registers the product's install folder the way its installer does.
  fs::path install(std::wstring_view product) {
    // The folder name differs from the product name, so the path can only be learned from the
    // registry: "Kelvorne" gives the folder "Kelvorne App" under the key "KelvorneCorp". Just the
    // value is written; the folder is not created here, so a product can be installed without
    // having a service log.
    const fs::path location = root / (std::wstring(product) + L" App");
    test::set_string(L"SOFTWARE\\" + std::wstring(product) + L"Corp", L"InstallLocation", location.native());
    return location;
  }
  // Only builds the path; tests write the file there when they want it, and also use the path to
  // predict the console lines.
  static fs::path service_log(const fs::path& install_folder) {
    return install_folder / L"resources" / L"service" / L"x64" / L"service.log";
  }
  // Fails only when the run as a whole stops, as on a closed channel. Trouble with one product
  // leaves it successful and shows up in issues().
  Result<void> collect() { return collector.collect(output.path(), channel.sender()); }
  // What the collector listed for the archive: each product's folder and its files' relative paths.
  static std::map<std::string, std::pair<fs::path, std::vector<std::wstring>>> listed(SoftwareLogsCollector& from) {
    // Taking the profiles empties the collector, so a second call returns an empty map. Tests that
    // check several things keep the first result in a local.
    std::map<std::string, std::pair<fs::path, std::vector<std::wstring>>> out;
    for (auto& [product, listing] : from.take_profiles()) {
      // Indexing creates the entry even when the listing has no files, which keeps a profile of
      // empty folders apart from a product without a profile folder. The map also puts the
      // products in a fixed order.
      auto& [root, files] = out[product];
      root = listing.root;
      for (const auto& file : listing.files) files.push_back(file.relative);
    }
    return out;
  }

  // A test that installs nothing then has an existing SOFTWARE key to search, so it sees "not
  // installed" and not a registry error.
  void SetUp() override { test::create_key(L"SOFTWARE"); }

  test::ScopedHklmOverride hklm;
  test::TempDir root;
  test::TempDir output;
  // Lies inside root but is not created here; a test that writes nothing below it has no AppData
  // folder for either product.
  fs::path app_data = root / L"AppData" / L"Roaming";
  // Set before the collector is built and, since members go in reverse order, still set when the
  // collector is destroyed.
  test::ScopedEnv app_data_env{"APPDATA", app_data.native()};
  SoftwareLogsCollector collector{make_target_table()};
  test::TestChannel channel;
};

// The two products cover both halves independently: Kelvorne is installed and has a profile, ORVYN
// has only a profile. A missing installation must cost the service log alone, never the listing.
TEST_F(SoftwareLogsTest, CopiesServiceLogAndListsAppDataOfEveryProduct) {
  const fs::path kelvorne = install(L"Kelvorne");
  test::write_text(service_log(kelvorne), "service started\n");
  test::write_text(app_data / L"Kelvorne" / L"settings.json", "{}");
  test::write_text(app_data / L"Kelvorne" / L"logs" / L"a.log", "a");
  test::write_text(app_data / L"Kelvorne" / L"logs" / L"deep" / L"b.log", "b");
  ASSERT_TRUE(platform::create_directories(app_data / L"Kelvorne" / L"empty"));
  test::write_text(app_data / L"ORVYN" / L"profile.ini", "orvyn");  // ORVYN is not installed

  // Has to exist before collect() runs, because it captures only what is printed during its
  // lifetime.
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_EQ(collector.name(), "Software Logs");
  EXPECT_THAT(collector.issues(), ElementsAre("ORVYN is not installed"));
  // Only the service log is copied; the profiles are listed, each file once, folders only
  // through their files ("empty" lists nothing).
  EXPECT_EQ(test::tree(output.path()),
            (std::map<std::string, std::string>{{"Kelvorne_service.log", "service started\n"}}));
  // This call takes the listings out of the collector, so all checks on them use this copy; the
  // later call on the same collector is expected to find nothing.
  const auto profiles = listed(collector);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles.at("Kelvorne").first, app_data / L"Kelvorne");
  EXPECT_THAT(profiles.at("Kelvorne").second,
              UnorderedElementsAre(L"settings.json", L"logs\\a.log", L"logs\\deep\\b.log"));
  EXPECT_EQ(profiles.at("ORVYN").second, std::vector<std::wstring>{L"profile.ini"});
  EXPECT_THAT(listed(collector), IsEmpty()) << "handed over once";

  const auto all_events = channel.events();
  std::vector<ProgressEvent> events, listing;
  // Separates the one event that opens each product from the listing events, so that each kind can
  // be checked by itself.
  for (const auto& event : all_events)
    (event.text.starts_with("Processing ") ? events : listing).push_back(event);
  ASSERT_EQ(events.size(), 2u);
  // Compared without order, so the test does not depend on which product the target table puts
  // first.
  EXPECT_THAT((std::vector{events[0].text, events[1].text}),
              UnorderedElementsAre("Processing Kelvorne...", "Processing ORVYN..."));
  // A product starts at its position divided by the number of products: 0 / 2 = 0.0 for the first
  // and 1 / 2 = 0.5 for the second.
  EXPECT_EQ(events[0].progress, 0.0f);
  EXPECT_EQ(events[1].progress, 0.5f);
  // Each profile listing is shown in its product's half and ends there; the bar never goes back.
  for (const auto& product : {std::string("Kelvorne"), std::string("ORVYN")}) {
    // Whichever product came first owns the half from 0.0 to 0.5, the other the half from 0.5 to
    // 1.0.
    const float start = events[0].text == "Processing " + product + "..." ? 0.0f : 0.5f;
    std::vector<float> fractions;
    for (const auto& event : listing)
      if (event.text == "Listing AppData for " + product + "...") fractions.push_back(event.progress);
    // Exactly two events per product, one at the start of its half and one at the end: 0.0 and
    // 0.5, or 0.5 and 1.0. Halves are exact in binary, so comparing floats with equality is sound
    // here.
    EXPECT_EQ(fractions, (std::vector<float>{start, start + 0.5f})) << product;
  }
  EXPECT_EQ(events.size() + listing.size(), all_events.size());
  // Equal neighbours count as sorted, which is needed: the first product's listing ends at 0.5,
  // where the second product begins.
  EXPECT_TRUE(std::ranges::is_sorted(all_events, {}, &ProgressEvent::progress));

  const fs::path log = service_log(kelvorne), copy = output / L"Kelvorne_service.log";
  // Checks that these lines are present, neither their order nor that they are the only ones.
  EXPECT_THAT(console.lines(),
              IsSupersetOf(std::vector<std::string>{"INFO: Processing Kelvorne...",
                            "INFO: Service log found: " + platform::quoted(log),
                            "INFO: Successfully copied file: " + platform::quoted(log) + " to " + platform::quoted(copy),
                            "INFO: Found AppData directory for Kelvorne: " + platform::quoted(app_data / L"Kelvorne"),
                            "INFO: To be packed: " + platform::quoted(fs::path(L"logs\\deep\\b.log")),
                            "INFO: Finished listing AppData for Kelvorne: 3 files to pack", "INFO: Processing ORVYN...",
                            "WARNING: Install location not found for ORVYN",
                            "WARNING: ORVYN is not installed. Skipping log collection for this software.",
                            "INFO: Finished listing AppData for ORVYN: 1 file to pack"}));
}

// Each product lacks the half the other one has, so the exact pair of issues shows that a gap in
// one half neither hides the other half nor reaches the other product.
TEST_F(SoftwareLogsTest, InstalledProductWithoutServiceLogStillGetsItsAppData) {
  const fs::path kelvorne = install(L"Kelvorne");
  install(L"ORVYN");
  // Installing ORVYN again writes the same value and yields the same path, so the repeated call
  // changes nothing.
  test::write_text(service_log(install(L"ORVYN")), "orvyn log");
  test::write_text(app_data / L"Kelvorne" / L"k.txt", "k");
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(), UnorderedElementsAre("Service log not found: Kelvorne",
                                                       "AppData directory not found: ORVYN"));
  EXPECT_EQ(listed(collector).at("Kelvorne").second, std::vector<std::wstring>{L"k.txt"});
  EXPECT_EQ(test::read_text(output / L"ORVYN_service.log"), "orvyn log");
  EXPECT_THAT(console.lines(),
              IsSupersetOf(std::vector<std::string>{"WARNING: Service log not found for Kelvorne at " + platform::quoted(service_log(kelvorne)),
                            // a missing profile folder is no warning
                            "INFO: AppData directory not found for ORVYN at " + platform::quoted(app_data / L"ORVYN")}));
}

// A log held without any sharing defeats the plain copy and also the second attempt through a
// handle that shares writing. The run still succeeds and the failure becomes an issue.
TEST_F(SoftwareLogsTest, ServiceLogThatCannotBeCopied) {
  const fs::path log = service_log(install(L"Kelvorne"));
  test::write_text(log, "busy");
  // The handle has to stay open until collect() has returned; releasing it earlier would let the
  // copy succeed.
  const auto held = test::lock_file(log);
  ASSERT_TRUE(held);
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  // Error 32 is Windows' sharing violation. Only the number is fixed, since the text before it
  // comes from the system and may vary with its language.
  const std::string os_error = R"(.+ \(os error 32\))";
  // Other issues are expected beside this one, for ORVYN and for the missing profile folder, hence
  // the check for a single match.
  EXPECT_THAT(collector.issues(), Contains(MatchesRegex("Failed to copy: Kelvorne_service.log - " + os_error)));
  const std::string warning = "WARNING: Failed to copy file: " + platform::quoted(log) + " to " +
                              platform::quoted(output / L"Kelvorne_service.log") + ". Error: ";
  EXPECT_THAT(console.lines(), Contains(testing::StartsWith(warning)));
}

TEST_F(SoftwareLogsTest, RegistryFailureIsAnIssueAndAppDataIsStillListed) {
  // The SOFTWARE key that cannot be opened ends the install folder lookup with its error (a
  // single product's key below it is skipped instead).
  test::set_string(L"SOFTWARE\\Other", L"InstallLocation", L"C:\\Other");
  // Comes after the values are written, because the test itself could no longer write below the
  // key once access is denied.
  test::deny_access(L"SOFTWARE");
  test::write_text(app_data / L"ORVYN" / L"o.txt", "o");
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const std::string denied = R"(.+ \(os error 5\))";
  // The one denied key is reported for each product, as each does its own lookup; error 5 is
  // access denied. Only Kelvorne lacks a profile folder, which makes three issues in all.
  EXPECT_THAT(collector.issues(),
              UnorderedElementsAre(MatchesRegex("Issue with Kelvorne: " + denied),
                                   MatchesRegex("Issue with ORVYN: " + denied), "AppData directory not found: Kelvorne"));
  EXPECT_THAT(console.lines(), IsSupersetOf(std::vector<std::string>{"WARNING: Issue encountered while processing Kelvorne",
                                             "WARNING: Issue encountered while processing ORVYN"}));
  EXPECT_EQ(listed(collector).at("ORVYN").second, std::vector<std::wstring>{L"o.txt"});
}

// The listing opens no file: one held without sharing is listed like the others, and left to
// the packing, which reads it then or records why it could not.
TEST_F(SoftwareLogsTest, AProfileFileHeldWithoutSharingIsListedLikeTheOthers) {
  const fs::path profile = app_data / L"Kelvorne";
  test::write_text(profile / L"1.txt", "one");
  test::write_text(profile / L"2 locked.db", "locked");
  const auto held = test::lock_file(profile / L"2 locked.db");
  ASSERT_TRUE(held);
  // Runs while the file is still held; the listing needs its name, not its contents.
  ASSERT_TRUE(collect());
  EXPECT_THAT(collector.issues(), Not(Contains(testing::StartsWith("Failed to copy: "))));
  EXPECT_THAT(listed(collector).at("Kelvorne").second, UnorderedElementsAre(L"1.txt", L"2 locked.db"));
}

TEST_F(SoftwareLogsTest, AFolderThatCannotBeListedIsRecordedAndEveryOtherFileListed) {
  const fs::path profile = app_data / L"Kelvorne";
  test::write_text(profile / L"1.txt", "one");
  test::write_text(profile / L"a locked" / L"inside.txt", "unreachable");
  // Sits beside the locked folder and two levels down, so finding it shows that the walk goes on
  // to sibling folders and still descends after a failure.
  test::write_text(profile / L"z" / L"deep" / L"2.txt", "two");
  // A folder held without sharing cannot be listed.
  const auto held = test::lock_file(profile / L"a locked");
  ASSERT_TRUE(held);
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const std::string locked = platform::path_text(profile / L"a locked");
  // The closing parenthesis is that of the "(os error N)" suffix; the number is left open, while
  // the path must be exactly the locked folder's.
  EXPECT_THAT(collector.issues(), Contains(testing::AllOf(testing::StartsWith("Failed to copy: " + locked + " - "),
                                                          testing::EndsWith(")"))));
  EXPECT_THAT(console.lines(), Contains(testing::StartsWith("WARNING: Failed to list folder: " +
                                                            platform::quoted(profile / L"a locked") + " - ")));
  EXPECT_THAT(listed(collector).at("Kelvorne").second, UnorderedElementsAre(L"1.txt", L"z\\deep\\2.txt"));
  EXPECT_THAT(console.lines(), Contains("INFO: Finished listing AppData for Kelvorne: 2 files to pack"));
}

// An empty value counts as unset: joined with the product name it would name a folder below the
// current folder, for an elevated program usually the system folder.
TEST_F(SoftwareLogsTest, AppDataThatCannotBeReadFailsThatPartForEachProduct) {
  // A real profile in the fixture's own folder: were the replaced value ignored, this file would
  // be listed and the final check would fail.
  test::write_text(app_data / L"Kelvorne" / L"k.txt", "k");
  // The current folder holds a profile folder that an empty value would lead to.
  test::write_text(root / L"Kelvorne" / L"from_current_folder.txt", "wrong");
  wchar_t previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  // The current folder belongs to the whole process, so it must be put back for later tests. The
  // guard does so at the end of the test body, before root is deleted; Windows does not remove a
  // folder that is a process's current one.
  ASSERT_TRUE(SetCurrentDirectoryW(root.path().c_str()));
  const platform::scope_exit restore([&] { SetCurrentDirectoryW(previous); });
  // An absent value means the variable is not set at all, which is distinct from set but empty;
  // both must give the same error.
  struct Case {
    const char* name;
    std::optional<std::wstring> value;
    std::string error;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "environment variable not found"},
      {"empty", std::wstring(), "environment variable not found"},
      {"not valid Unicode", L"C:\\bad\xD800name",
       R"(environment variable was not valid unicode: "C:\\bad\u{d800}name")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv app_data_value("APPDATA", c.value);
    // A new collector for each case, hiding the fixture's, so that issues from one value cannot
    // satisfy the checks of the next.
    SoftwareLogsCollector collector{make_target_table()};
    test::CapturedStdout console;
    ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

    // Neither product is installed here, so further issues are expected beside these two.
    EXPECT_THAT(collector.issues(), IsSupersetOf(std::vector<std::string>{
                                        "AppData collection failed for Kelvorne: " + c.error,
                                        "AppData collection failed for ORVYN: " + c.error}));
    EXPECT_THAT(console.lines(), IsSupersetOf(std::vector<std::string>{
                                     "WARNING: Failed to collect AppData for Kelvorne: " + c.error,
                                     "WARNING: Failed to collect AppData for ORVYN: " + c.error}));
    EXPECT_THAT(listed(collector), IsEmpty());
  }
}

// The service keeps its log open for writing. Windows' CopyFileExW refuses such a file with a
// sharing violation (Wine's does not, so the refusal is given here); the copy is then made
// through a handle that shares writing. The profile is not copied at all.
TEST_F(SoftwareLogsTest, AServiceLogHeldOpenForWritingIsCopiedWhenThePlainCopyIsRefused) {
  // Declared before the collector, whose copy function keeps a reference to it.
  std::vector<std::wstring> refused;
  SoftwareLogsCollector refusing{make_target_table(), [&](const fs::path& from, const fs::path&) -> Result<void> {
                                   refused.push_back(from.filename().native());
                                   return std::unexpected(os_error(ERROR_SHARING_VIOLATION));
                                 }};
  const fs::path log = service_log(install(L"Kelvorne"));
  test::write_text(log, "service running\n");
  test::write_text(app_data / L"Kelvorne" / L"logs" / L"app.log", "app running\n");
  const auto service_writer = test::hold_open_for_writing(log);
  const auto app_writer = test::hold_open_for_writing(app_data / L"Kelvorne" / L"logs" / L"app.log");
  ASSERT_TRUE(service_writer && app_writer);
  test::CapturedStdout console;
  ASSERT_TRUE(refusing.collect(output.path(), channel.sender()));

  // The plain copy was tried exactly once, for the service log. A profile file sent through the
  // copy function would appear here as a second name.
  EXPECT_THAT(refused, UnorderedElementsAre(L"service.log"));
  EXPECT_EQ(test::tree(output.path()),
            (std::map<std::string, std::string>{{"Kelvorne_service.log", "service running\n"}}));
  // The complete list: a refused plain copy that the second attempt makes good leaves no issue for
  // Kelvorne.
  EXPECT_THAT(refusing.issues(), UnorderedElementsAre("ORVYN is not installed", "AppData directory not found: ORVYN"));
  EXPECT_THAT(console.lines(), IsSupersetOf(std::vector<std::string>{
                                   "INFO: Successfully copied file: " + platform::quoted(log) + " to " +
                                       platform::quoted(output / L"Kelvorne_service.log"),
                                   "INFO: To be packed: " + platform::quoted(fs::path(L"logs") / L"app.log")}));
}

// The path exists but is a file, and is reported just as if nothing were there.
TEST_F(SoftwareLogsTest, AppDataEntryThatIsNotAFolder) {
  test::write_text(app_data / L"Kelvorne", "a file where the folder should be");
  ASSERT_TRUE(collect());
  EXPECT_THAT(collector.issues(), IsSupersetOf(std::vector<std::string>{"AppData directory not found: Kelvorne",
                                                "AppData directory not found: ORVYN"}));
  EXPECT_THAT(test::tree(output.path()), IsEmpty());
}

// A profile folder that exists but holds no files is still handed over, with an empty list and a
// count of 0; a missing folder would give no entry at all.
TEST_F(SoftwareLogsTest, AppDataOfOnlyEmptyFoldersListsNothing) {
  ASSERT_TRUE(platform::create_directories(app_data / L"Kelvorne" / L"a"));
  ASSERT_TRUE(platform::create_directories(app_data / L"Kelvorne" / L"b" / L"c"));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());
  EXPECT_THAT(test::tree(output.path()), IsEmpty());
  const auto profiles = listed(collector);
  ASSERT_TRUE(profiles.contains("Kelvorne"));
  EXPECT_THAT(profiles.at("Kelvorne").second, IsEmpty());
  EXPECT_THAT(console.lines(), Contains("INFO: Finished listing AppData for Kelvorne: 0 files to pack"));
}

TEST_F(SoftwareLogsTest, LinkInsideAppDataIsNotFollowedIntoItsFolder) {
  test::write_text(root / L"elsewhere" / L"secret.txt", "not part of the profile");
  test::write_text(app_data / L"Kelvorne" / L"own.txt", "own");
  ASSERT_TRUE(test::make_unix_symlink(app_data / L"Kelvorne" / L"link", root / L"elsewhere"));
  ASSERT_TRUE(collect());
  // Comparing the whole list rules out both the files behind the link and the link itself as an
  // entry.
  EXPECT_EQ(listed(collector).at("Kelvorne").second, std::vector<std::wstring>{L"own.txt"});
}

// The very first send fails, and its error becomes the result of the run and not an issue, so
// nothing is copied or listed.
TEST_F(SoftwareLogsTest, ClosedChannelStopsBeforeAnything) {
  test::write_text(app_data / L"Kelvorne" / L"k.txt", "k");
  channel.close();
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_THAT(test::tree(output.path()), IsEmpty());
  EXPECT_THAT(listed(collector), IsEmpty());
}

// The window closes as the profile's listing starts: the whole collector stops there, and the
// closed window is no issue of the profile.
TEST_F(SoftwareLogsTest, AChannelClosedAsTheListingStartsStopsTheCollector) {
  test::write_text(app_data / L"Kelvorne" / L"k.txt", "k");
  test::write_text(app_data / L"ORVYN" / L"o.txt", "o");
  // The empty second argument leaves the copying as it is by default. The third supplies the
  // AppData folder and is asked only after the product's "Processing" event went out, so closing
  // the channel here makes the next send fail. It returns a usable folder, leaving the channel as
  // the only cause of the stop.
  SoftwareLogsCollector closing{make_target_table(), {}, [&]() -> Result<fs::path> {
                                  channel.close();
                                  return app_data;
                                }};
  test::CapturedStdout console;
  auto collected = closing.collect(output.path(), channel.sender());
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  // The service log part ran before the channel closed and may have left its own issues, so only
  // those about AppData are ruled out.
  EXPECT_THAT(closing.issues(), Not(Contains(testing::HasSubstr("AppData"))));
  const auto lines = console.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("INFO: Processing "); }), 1)
      << "the second product is never reached";
}

// Needs no fixture: with no products there is nothing to look up in the registry or AppData, and
// not even a progress event is sent.
TEST(SoftwareLogs, EmptyTargetTableIsDoneAtOnce) {
  test::TempDir output;
  test::TestChannel channel;
  SoftwareLogsCollector collector{TargetTable{}};
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));
  EXPECT_THAT(channel.events(), IsEmpty());
  EXPECT_THAT(collector.issues(), IsEmpty());
}

// Another user's roaming AppData, when the program runs as someone else: the listing is made
// there, not in the program's own %APPDATA%.
TEST_F(SoftwareLogsTest, TheGivenAppDataFolderIsListedInPlaceOfTheOwnOne) {
  const fs::path theirs = root / L"theirs" / L"Roaming";
  test::write_text(theirs / L"Kelvorne" / L"theirs.txt", "theirs");
  test::write_text(app_data / L"Kelvorne" / L"own.txt", "own");
  test::write_text(app_data / L"ORVYN" / L"own.txt", "own");
  SoftwareLogsCollector other_user{make_target_table(), {}, [&]() -> Result<fs::path> { return theirs; }};
  test::CapturedStdout console;
  ASSERT_TRUE(other_user.collect(output.path(), channel.sender()));
  const auto profiles = listed(other_user);
  // ORVYN has files only in the program's own AppData, so a second entry would mean that folder
  // had been searched after all.
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles.at("Kelvorne").first, theirs / L"Kelvorne");
  EXPECT_EQ(profiles.at("Kelvorne").second, std::vector<std::wstring>{L"theirs.txt"});
  EXPECT_THAT(console.lines(), Contains("INFO: Found AppData directory for Kelvorne: " +
                                        platform::quoted(theirs / L"Kelvorne")));

  // A failing folder lookup is treated like an unreadable APPDATA: its text is carried into the
  // product's issue and the run itself succeeds.
  SoftwareLogsCollector unknown{make_target_table(), {}, []() -> Result<fs::path> { return fail("no known folder"); }};
  ASSERT_TRUE(unknown.collect(output.path(), channel.sender()));
  EXPECT_THAT(unknown.issues(), Contains("AppData collection failed for Kelvorne: no known folder"));
}

}  // namespace
}  // namespace vkt
