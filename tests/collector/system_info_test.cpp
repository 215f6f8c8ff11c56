// The system information collector with the real registry (HKLM redirected to a scratch key)
// and stub programs for every Windows command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "collector/collectors/system_commands.h"
#include "collector/collectors/system_info.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "support/channel.h"
#include "support/report_files.h"
#include "support/stub_services.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr std::wstring_view uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::wstring_view uninstall32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view pipeline =
    "Get-Service | Select-Object Name, Status, StartType, DisplayName | Format-Table -AutoSize | Out-String -Width 4096";

class SystemInfoTest : public testing::Test {
 protected:
  // Stand-ins for all six programs that succeed; a test replaces those it is about.
  void add_working_programs() { test::install_working_programs(stubs); }
  Result<void> collect() { return collector.collect(output.path(), channel.sender()); }
  std::filesystem::path out(std::wstring_view name) const { return output / name; }

  test::TempDir output;
  test::StubFolder stubs;
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::shared_ptr<SystemServices> services = test::stub_services(stubs, waits);
  SystemInfoCollector collector{services};
  test::TestChannel channel;
};

TEST_F(SystemInfoTest, WorkingProgramsGiveEveryReport) {
  add_working_programs();
  std::vector<CommandRecord> ended;
  std::mutex ended_lock;
  services->command_ended = [&](CommandRecord record) {
    const std::lock_guard lock(ended_lock);
    ended.push_back(std::move(record));
  };
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_EQ(collector.name(), "System Information");
  EXPECT_THAT(channel.events(), ElementsAre(ProgressEvent{"Collecting installed applications...", 0.0f, TextKey::installed_apps_step, ""},
                                            ProgressEvent{"Collecting services information...", 0.2f, TextKey::services_step, ""},
                                            ProgressEvent{"Collecting DxDiag information...", 0.4f, TextKey::dxdiag_step, ""},
                                            ProgressEvent{"Collecting system information...", 0.6f, TextKey::systeminfo_step, ""},
                                            ProgressEvent{"Collecting network information...", 0.8f, TextKey::network_step, ""}));
  const auto dxdiag_report = out(L"dxdiag_output.txt");
  EXPECT_THAT(console.lines(),
              ElementsAre("INFO: Collecting installed applications information...",
                          "INFO: Collecting Windows services information...", "INFO: Collecting DxDiag information...",
                          "INFO: DxDiag file generated: " + platform::quoted(dxdiag_report),
                          "INFO: Collecting system information...", "INFO: Collecting network information..."));

  EXPECT_EQ(test::report_body(out(L"ServiceList.txt"), "Windows Services List"),
            "Name     Status\r\nSpooler  Running\r\n\n");
  EXPECT_EQ(test::read_text(dxdiag_report), "DxDiag report");
  EXPECT_EQ(test::report_body(out(L"SystemInfo.txt"), "System Information"), "Host Name: TEST-PC\r\n\n");
  const std::string dashes(40, '-');
  EXPECT_EQ(test::report_body(out(L"NetworkInfo.txt"), "Network Information", '='),
            "\nIP Configuration\n" + dashes + "\nWindows IP Configuration\r\n\n" +  //
                "\nNetwork Connections\n" + dashes + "\nActive Connections\r\n\n" +   //
                "\nARP Table\n" + dashes + "\nInterface: 10.0.0.1\r\n\n");

  // Each program once, with exactly its arguments.
  EXPECT_THAT(stubs.runs("powershell"), ElementsAre(ElementsAre("-NoProfile", "-NonInteractive", "-Command", pipeline)));
  EXPECT_THAT(stubs.runs("dxdiag"), ElementsAre(ElementsAre("/t", platform::path_text(dxdiag_report))));
  // The manifest's record names the report as the archive does, not by its path in the profile.
  const auto dxdiag = std::ranges::find(ended, "dxdiag.exe", &CommandRecord::program);
  ASSERT_NE(dxdiag, ended.end());
  EXPECT_THAT(dxdiag->arguments, ElementsAre("/t", "dxdiag_output.txt"));
  EXPECT_THAT(stubs.runs("systeminfo"), ElementsAre(IsEmpty()));
  EXPECT_THAT(stubs.runs("ipconfig"), ElementsAre(ElementsAre("/all")));
  EXPECT_THAT(stubs.runs("netstat"), ElementsAre(ElementsAre("-an")));
  EXPECT_THAT(stubs.runs("arp"), ElementsAre(ElementsAre("-a")));
  // dxdiag's report is complete when it ends: no waiting.
  EXPECT_THAT(*waits, IsEmpty());
}

// dxdiag may leave its report to a program it started, which writes it after dxdiag has ended.
TEST_F(SystemInfoTest, DxDiagReportWrittenByAProgramItStartedAfterItEnded) {
  add_working_programs();
  stubs.add("dxdiag-writer", test::StubScript().sleep(2000).write_arg_file(2, "DxDiag report"));
  stubs.add("dxdiag", test::StubScript().spawn("dxdiag-writer"));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const auto report = out(L"dxdiag_output.txt");
  EXPECT_EQ(test::read_text(report), "DxDiag report");
  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_THAT(console.lines(), testing::Contains("INFO: DxDiag file generated: " + platform::quoted(report)));
  // The run lasted until the writer had ended: nothing left to wait for.
  EXPECT_THAT(*waits, IsEmpty());
}

// Wine starts its desktop process inside dxdiag's job when another program of the session runs;
// on Windows a command may start a helper that stays. The report is collected after the grace,
// not at dxdiag's time limit, and the log says what was ended.
TEST_F(SystemInfoTest, DxDiagThatLeavesAProgramRunningEndsAfterTheGrace) {
  add_working_programs();
  stubs.add("desktop", test::StubScript().write_pid().sleep(600000));
  stubs.add("dxdiag", test::StubScript().spawn("desktop").write_arg_file(2, "DxDiag report").exit(0));
  services->dxdiag_limit = 100s;
  std::vector<CommandRecord> ended;
  std::mutex ended_lock;
  services->command_ended = [&](CommandRecord record) {
    const std::lock_guard lock(ended_lock);
    ended.push_back(std::move(record));
  };
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_EQ(test::read_text(out(L"dxdiag_output.txt")), "DxDiag report");
  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_TRUE(stubs.has_ended("desktop"));
  const auto dxdiag = std::ranges::find(ended, std::string("dxdiag.exe"), &CommandRecord::program);
  ASSERT_NE(dxdiag, ended.end());
  EXPECT_FALSE(dxdiag->timed_out);
  EXPECT_EQ(dxdiag->exit_code, 0u);
  EXPECT_LT(dxdiag->seconds, 50.0);  // the grace, not the time limit
  // The desktop stand-in, and the console host Wine starts for it.
  const std::regex note(R"(WARNING: dxdiag left (1 process running; it was|\d+ processes running; they were) ended)");
  const auto noted = [&](const std::string& line) { return std::regex_match(line, note); };
  EXPECT_EQ(std::ranges::count_if(console.lines(), noted), 1);
}

// The log's note of programs left running, by how many there were.
TEST(NoteJob, SaysHowManyProgramsWereLeftRunning) {
  struct Case {
    unsigned long left;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"WARNING: dxdiag left 1 process running; it was ended"}},
      {3, {"WARNING: dxdiag left 3 processes running; they were ended"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    platform::ProcessOutput ran;
    ran.left_running = c.left;
    test::CapturedStdout console;
    note_job("dxdiag", ran);
    EXPECT_EQ(console.lines(), c.lines);
  }
}

// Where the system puts no program into a job of ours, every program still runs, each noted once.
TEST_F(SystemInfoTest, ProgramsRunWithoutAJobWhereTheSystemRefusesOne) {
  add_working_programs();
  services->assign_job = [](const platform::JobJoin&) -> Result<void> { return fail(os_error(ERROR_ACCESS_DENIED)); };
  for (const bool started_ahead : {false, true}) {
    SCOPED_TRACE(started_ahead ? "started ahead" : "started at their steps");
    test::TempDir folder;
    SystemInfoCollector collector(services);
    if (started_ahead) collector.prepare(folder.path());
    test::CapturedStdout console;
    ASSERT_TRUE(collector.collect(folder.path(), channel.sender()));

    EXPECT_THAT(collector.issues(), IsEmpty());
    EXPECT_EQ(test::read_text(folder / L"dxdiag_output.txt"), "DxDiag report");
    EXPECT_EQ(test::report_body(folder / L"SystemInfo.txt", "System Information"), "Host Name: TEST-PC\r\n\n");
    EXPECT_THAT(test::read_text(folder / L"NetworkInfo.txt"), HasSubstr("Interface: 10.0.0.1\r\n"));
    for (const auto program : {"powershell", "dxdiag", "systeminfo", "ipconfig", "netstat", "arp"}) {
      const std::string note = "WARNING: " + std::string(program) +
                               " ran without a job object, so programs it started were not ended with it: " +
                               os_error(ERROR_ACCESS_DENIED).text;
      EXPECT_EQ(std::ranges::count(console.lines(), note), 1) << program;
    }
  }
}

// dxdiag's driver checks can take minutes; nothing else should take more than two.
TEST(SystemCommandLimits, DxDiagHasFiveMinutesEveryOtherProgramTwo) {
  test::TempDir output;
  const SystemCommands commands(SystemServices::real(), output.path());
  platform::ProcessOutput ended;
  ended.timed_out = true;
  struct Case {
    SystemCommand command;
    std::string text;
  };
  const Case cases[] = {
      {SystemCommand::dxdiag, "timed out after 300 s"},     {SystemCommand::services, "timed out after 120 s"},
      {SystemCommand::systeminfo, "timed out after 120 s"}, {SystemCommand::ipconfig, "timed out after 120 s"},
      {SystemCommand::netstat, "timed out after 120 s"},    {SystemCommand::arp, "timed out after 120 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands.error_text(c.command, ended), c.text) << SystemCommands::text(c.command);
}

TEST_F(SystemInfoTest, ProgramsThatCannotStartAreRecordedAndTheRestGoesOn) {
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const std::vector<std::string> expected{"Failed to collect services info: Failed to collect services information",
                                          "Failed to run dxdiag: Failed to run dxdiag command",
                                          "Failed to run systeminfo: Failed to run systeminfo command"};
  EXPECT_EQ(collector.issues(), expected);
  for (const auto& text : expected) EXPECT_THAT(console.lines(), testing::Contains("WARNING: " + text));
  EXPECT_FALSE(platform::exists(out(L"ServiceList.txt")));
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  EXPECT_THAT(*waits, IsEmpty());  // no wait for a dxdiag that never ran

  const std::string body = test::report_body(out(L"NetworkInfo.txt"), "Network Information", '=');
  const std::string section = "\n" + std::string(40, '-') + "\nFailed to run ";
  EXPECT_THAT(body, testing::MatchesRegex("\nIP Configuration" + section + "ipconfig /all: .+ \\(os error 2\\)\n" +
                                          "\nNetwork Connections" + section + "netstat -an: .+ \\(os error 2\\)\n" +
                                          "\nARP Table" + section + "arp -a: .+ \\(os error 2\\)\n"));
}

TEST_F(SystemInfoTest, NonZeroExitCodesShowStandardError) {
  add_working_programs();
  // Get-Service lists every service it can and fails on one it may not query.
  stubs.add("powershell", test::StubScript().out("Spooler  Running\r\n").err("Access is denied.").exit(1));
  stubs.add("dxdiag", test::StubScript().write_arg_file(2, "report").err("warning").exit(1));
  stubs.add("systeminfo", test::StubScript().err("ERROR: Invalid query").exit(5));
  stubs.add("netstat", test::StubScript().out("partial").err("netstat failed").exit(1));
  stubs.add("arp", test::StubScript().exit(2));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(),
              ElementsAre("Failed to collect services information", "Failed to collect system information"));
  EXPECT_THAT(console.lines(), testing::IsSupersetOf({"WARNING: Failed to collect services info: Access is denied.",
                                                      "WARNING: Failed to collect system info: ERROR: Invalid query"}));
  // Output written before the error is kept, followed by the error; no output, no report.
  EXPECT_EQ(test::report_body(out(L"ServiceList.txt"), "Windows Services List"),
            "Spooler  Running\r\n\n\nErrors:\nAccess is denied.\n");
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  // dxdiag's exit code says nothing about its report.
  EXPECT_EQ(test::read_text(out(L"dxdiag_output.txt")), "report");
  const std::string body = test::report_body(out(L"NetworkInfo.txt"), "Network Information", '=');
  EXPECT_THAT(body, HasSubstr("\nWindows IP Configuration\r\n\n"));
  EXPECT_THAT(body, HasSubstr("\nError: netstat failed\n\nARP Table"));
  EXPECT_THAT(body, testing::EndsWith("\nARP Table\n" + std::string(40, '-') + "\nError: \n"));
  EXPECT_THAT(body, Not(HasSubstr("partial")));
}

TEST_F(SystemInfoTest, CommandsThatDoNotEndAreEndedAtTheirLimit) {
  add_working_programs();
  services->command_limit = 3s;
  services->dxdiag_limit = 2s;
  stubs.add("helper", test::StubScript().sleep(600000));
  stubs.add("powershell", test::StubScript().out("Spooler  Running\r\n").spawn("helper").sleep(600000));
  stubs.add("dxdiag", test::StubScript().write_pid().sleep(600000));
  stubs.add("systeminfo", test::StubScript().err("never read").sleep(600000));
  stubs.add("ipconfig", test::StubScript().out("partial").sleep(600000));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(),
              ElementsAre("Failed to collect services information", "Failed to run dxdiag: timed out after 2 s",
                          "Failed to collect system information"));
  EXPECT_THAT(console.lines(), testing::IsSupersetOf({"WARNING: Failed to collect services info: timed out after 3 s",
                                                      "WARNING: Failed to run dxdiag: timed out after 2 s",
                                                      "WARNING: Failed to collect system info: timed out after 3 s"}));
  EXPECT_EQ(test::report_body(out(L"ServiceList.txt"), "Windows Services List"),
            "Spooler  Running\r\n\n\nErrors:\ntimed out after 3 s\n");
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  EXPECT_THAT(*waits, IsEmpty());  // no wait for the report of a dxdiag that was ended
  const std::string body = test::report_body(out(L"NetworkInfo.txt"), "Network Information", '=');
  EXPECT_THAT(body, HasSubstr("\nIP Configuration\n" + std::string(40, '-') + "\nError: timed out after 3 s\n\n"));
  EXPECT_THAT(body, HasSubstr("\nActive Connections\r\n"));
  // Nothing that was started lives on, the program a command started included.
  EXPECT_TRUE(stubs.has_ended("helper"));
  EXPECT_TRUE(stubs.has_ended("dxdiag"));
}

TEST_F(SystemInfoTest, NetworkReportHeaderIsWrittenBeforeTheFirstCommand) {
  add_working_programs();
  // What the report holds when ipconfig is about to start.
  std::string before_ipconfig = "<not looked at>";
  services->resolve_program = [&, resolve = stubs.resolver()](std::string_view program) {
    if (program == "ipconfig") before_ipconfig = test::read_text(out(L"NetworkInfo.txt"));
    return resolve(program);
  };
  ASSERT_TRUE(collect());
  EXPECT_THAT(before_ipconfig,
              testing::MatchesRegex("Network Information\nCollected at: .+\n" + std::string(80, '=') + "\n"));
}

TEST_F(SystemInfoTest, DxDiagReportIsAwaitedUntilCompleteForAtMostFiveSeconds) {
  // What happens to the report while the collector waits: its n-th wait (from 1) writes it or
  // ends the writer that holds it open; 0 never does.
  struct Case {
    const char* name;
    bool held_open;
    int settled_at_wait;
    bool found;
    bool waits_whole_limit;
  };
  const Case cases[] = {
      {"never written", false, 0, false, true},
      {"written during the wait", false, 1, true, false},
      {"still being written at the end of the wait", true, 0, true, true},
      {"finished during the wait", true, 3, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    test::StubFolder programs;
    programs.add("dxdiag");  // ends at once without a report
    auto recorded = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto services = test::stub_services(programs, recorded);
    const auto report = folder / L"dxdiag_output.txt";
    // A writer that shares reading and writing, as a program still writing its report does.
    platform::unique_hfile writer;
    if (c.held_open) {
      writer.reset(CreateFileW(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(writer);
    }
    services->sleep = [&](std::chrono::milliseconds duration) {
      recorded->push_back(duration);
      if (static_cast<int>(recorded->size()) != c.settled_at_wait) return;
      if (c.held_open)
        writer.reset();
      else
        test::write_text(report, "late report");
    };
    SystemInfoCollector collector(services);
    test::CapturedStdout console;
    ASSERT_TRUE(collector.collect(folder.path(), channel.sender()));
    writer.reset();

    const auto issues = collector.issues();
    if (c.found) {
      EXPECT_THAT(issues, Not(testing::Contains("DxDiag output file not generated")));
      EXPECT_THAT(console.lines(), testing::Contains("INFO: DxDiag file generated: " + platform::quoted(report)));
    } else {
      EXPECT_THAT(issues, testing::Contains("DxDiag output file not generated"));
      EXPECT_THAT(console.lines(), testing::Contains("WARNING: DxDiag output file not found"));
    }
    std::chrono::milliseconds waited{0};
    for (const auto wait : *recorded) waited += wait;
    if (c.waits_whole_limit) {
      EXPECT_EQ(waited, 5000ms);
    } else {
      EXPECT_LT(waited, 5000ms);
      EXPECT_EQ(recorded->size(), static_cast<size_t>(c.settled_at_wait));
    }
  }
}

// The programs started ahead, all together, give the same events, console lines, issues and
// reports as programs run one after another at their steps.
TEST_F(SystemInfoTest, ProgramsStartedTogetherGiveWhatTheyGiveOneAfterAnother) {
  struct Case {
    const char* name;
    std::function<void(test::StubFolder&)> install;
  };
  const Case cases[] = {
      {"working programs", test::install_working_programs},
      {"programs that cannot start", [](test::StubFolder&) {}},
      {"programs that fail",
       [](test::StubFolder& programs) {
         test::install_working_programs(programs);
         programs.add("powershell", test::StubScript().out("Spooler  Running\r\n").err("Access is denied.").exit(1));
         programs.add("dxdiag", test::StubScript().err("no report").exit(1));
         programs.add("systeminfo", test::StubScript().err("ERROR: Invalid query").exit(5));
         programs.add("netstat", test::StubScript().out("partial").err("netstat failed").exit(1));
       }},
  };
  // What a collection into `folder` shows; the folder's own path and the header times left out.
  struct Seen {
    std::vector<ProgressEvent> events;
    std::vector<std::string> console, issues, files;
    std::vector<std::string> reports;
  };
  const auto collect_into = [&](const test::StubFolder& programs, const test::TempDir& folder, bool started_ahead) {
    SystemInfoCollector collector(services);
    test::TestChannel events;
    if (started_ahead) {
      collector.prepare(folder.path());
      // Every program that exists has started before the collector's first step.
      for (const auto name : {"powershell", "dxdiag", "systeminfo", "ipconfig", "netstat", "arp"}) {
        if (!platform::exists(programs.program(name))) continue;
        EXPECT_TRUE(test::wait_until([&] { return programs.runs(name).size() == 2; }, std::chrono::seconds(30)))
            << name << " was not started ahead";
      }
    }
    test::CapturedStdout console;
    EXPECT_TRUE(collector.collect(folder.path(), events.sender()));
    Seen seen{events.events(), console.lines(), collector.issues(), test::folder_names(folder.path()), {}};
    const std::string folder_text = platform::path_text(folder.path().filename());
    for (auto& line : seen.console)
      if (const auto at = line.find(folder_text); at != std::string::npos) line.replace(at, folder_text.size(), "<out>");
    const std::regex header_time("Collected at: [^\n]+");
    for (const auto& name : seen.files)
      seen.reports.push_back(std::regex_replace(test::read_text(folder / platform::to_path(name)), header_time, "-"));
    return seen;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StubFolder programs;
    c.install(programs);
    services->resolve_program = programs.resolver();
    test::TempDir one_after_another, together;
    const Seen expected = collect_into(programs, one_after_another, false);
    const Seen seen = collect_into(programs, together, true);
    EXPECT_EQ(seen.events, expected.events);
    EXPECT_EQ(seen.console, expected.console);
    EXPECT_EQ(seen.issues, expected.issues);
    EXPECT_EQ(seen.files, expected.files);
    EXPECT_EQ(seen.reports, expected.reports);
    EXPECT_THAT(expected.files, testing::Contains("NetworkInfo.txt"));
  }
}

TEST_F(SystemInfoTest, ApplicationListFromBothUninstallKeys) {
  add_working_programs();
  test::ScopedHklmOverride hklm;
  const std::wstring key(uninstall);
  test::set_string(key + L"\\A_Full", L"DisplayName", L"Alpha");
  test::set_string(key + L"\\A_Full", L"InstallLocation", L"C:\\Alpha");
  test::set_string(key + L"\\A_Full", L"InstallDate", L"");
  test::set_string(key + L"\\A_Full", L"DisplayVersion", L"1.2");
  test::set_string(key + L"\\A_Full", L"Publisher", L"Maker");
  test::set_multi_string(key + L"\\B_Multi", L"DisplayName", {L"Beta", L"Second line"});
  test::set_string(key + L"\\B_Multi", L"DisplayVersion", L"2.0");
  test::set_string(key + L"\\C_Denied", L"DisplayName", L"Hidden");
  test::deny_access(key + L"\\C_Denied");
  test::set_string(key + L"\\D_NoName", L"InstallLocation", L"C:\\Nameless");
  test::set_string(key + L"\\D_NoName", L"InstallDate", L"20240101");
  test::set_string(key + L"\\D_NoName", L"DisplayVersion", L"9");
  test::set_string(key + L"\\D_NoName", L"Publisher", L"Nobody");
  test::set_string(key + L"\\E_Types", L"DisplayName", L"Эпсилон 软件");
  test::set_string(key + L"\\E_Types", L"InstallLocation", L"%ProgramFiles%\\E", REG_EXPAND_SZ);
  test::set_dword(key + L"\\E_Types", L"DisplayVersion", 3);
  const std::wstring key32(uninstall32);
  test::set_string(key32 + L"\\A_Full", L"DisplayName", L"Alpha");
  test::set_string(key32 + L"\\A_Full", L"Publisher", L"Maker (32-bit)");

  ASSERT_TRUE(collect());
  EXPECT_EQ(test::report_body(out(L"AppList.txt"), "Installed Applications List"),
            "\nApplication: Alpha\nInstall Location: C:\\Alpha\nInstall Date: \nVersion: 1.2\nPublisher: Maker\n"
            "\nApplication: Beta\nSecond line\nVersion: 2.0\n"
            "\nApplication: Эпсилон 软件\nInstall Location: %ProgramFiles%\\E\n"
            "\nApplication: Alpha\nPublisher: Maker (32-bit)\n");
  EXPECT_THAT(collector.issues(), IsEmpty());
}

TEST_F(SystemInfoTest, UnreadableUninstallKeysGiveAnEmptyList) {
  add_working_programs();
  for (const bool denied : {false, true}) {
    SCOPED_TRACE(denied ? "both keys denied" : "both keys missing");
    test::ScopedHklmOverride hklm;
    if (denied) {
      for (const auto key : {uninstall, uninstall32}) {
        test::set_string(std::wstring(key) + L"\\App", L"DisplayName", L"App");
        test::deny_access(key);
      }
    }
    SystemInfoCollector collector(services);
    ASSERT_TRUE(collector.collect(output.path(), channel.sender()));
    EXPECT_EQ(test::report_body(out(L"AppList.txt"), "Installed Applications List"), "");
    EXPECT_THAT(collector.issues(), IsEmpty());
  }
}

TEST_F(SystemInfoTest, ReportsThatCannotBeWrittenAreRecorded) {
  add_working_programs();
  // A folder in the way of each report the collector writes itself.
  for (const auto name : {L"AppList.txt", L"ServiceList.txt", L"SystemInfo.txt", L"NetworkInfo.txt"})
    ASSERT_TRUE(platform::create_directories(out(name)));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  const auto issues = collector.issues();
  ASSERT_EQ(issues.size(), 4u);
  const std::string os_error = R"(.+ \(os error \d+\))";
  EXPECT_THAT(issues[0], testing::MatchesRegex("Failed to collect installed apps: " + os_error));
  EXPECT_THAT(issues[1], testing::MatchesRegex("Failed to collect services info: " + os_error));
  EXPECT_THAT(issues[2], testing::MatchesRegex("Failed to collect system info: " + os_error));
  EXPECT_THAT(issues[3], testing::MatchesRegex("Failed to collect network info: " + os_error));
  for (const auto& issue : issues) EXPECT_THAT(console.lines(), testing::Contains("WARNING: " + issue));
}

TEST_F(SystemInfoTest, CommandOutputIsWrittenAsUtf8) {
  add_working_programs();
  const std::string unicode = "Службы 服务 ✓\r\n";
  stubs.add("systeminfo", test::StubScript().out(unicode));
  stubs.add("ipconfig", test::StubScript().out("before \xff\xfe\x80 after"));
  ASSERT_TRUE(collect());

  // Valid UTF-8 is taken unchanged.
  EXPECT_EQ(test::report_body(out(L"SystemInfo.txt"), "System Information"), unicode + "\n");
  // Anything else never reaches a report as raw bytes, and is decoded, not dropped.
  const std::string network = test::read_text(out(L"NetworkInfo.txt"));
  EXPECT_TRUE(platform::is_valid_utf8(network));
  // The test prefix's OEM code page is 437, where these bytes are a no-break space, a black
  // square and "Ç".
  ASSERT_EQ(GetOEMCP(), 437u);
  EXPECT_THAT(network, HasSubstr("\nbefore \u00A0\u25A0\u00C7 after\n"));
}

TEST_F(SystemInfoTest, FailedSendStopsTheCollector) {
  add_working_programs();
  stubs.add("dxdiag");  // writes its report late, so that it is awaited
  // The window goes away while dxdiag's report is awaited.
  services->sleep = [&](std::chrono::milliseconds) {
    channel.close();
    test::write_text(out(L"dxdiag_output.txt"), "late report");
  };
  const auto sent_before = channel.events();
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_TRUE(platform::exists(out(L"ServiceList.txt")));
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  EXPECT_FALSE(platform::exists(out(L"NetworkInfo.txt")));
  EXPECT_THAT(stubs.runs("systeminfo"), IsEmpty());
}

// The window goes away while dxdiag runs: the collector stops waiting for it at once rather than
// at its time limit, ends it without waiting for its report, and records nothing (the window
// gives a stopped run three seconds).
TEST_F(SystemInfoTest, AStopWhileAProgramRunsEndsTheWaitAndTheProgram) {
  add_working_programs();
  services->dxdiag_limit = 30s;
  stubs.add("dxdiag", test::StubScript().write_pid().sleep(600000));
  std::jthread window_closes([&] {
    std::this_thread::sleep_for(1s);
    channel.close();
  });
  test::CapturedStdout console;
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(collector.issues(), IsEmpty()) << "not waited out to its limit";
  EXPECT_THAT(console.lines(), testing::Not(testing::Contains(HasSubstr("dxdiag"))));
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  EXPECT_TRUE(stubs.has_ended("dxdiag"));
  EXPECT_THAT(*waits, IsEmpty()) << "no wait for the report of a dxdiag nobody wants";
}

TEST_F(SystemInfoTest, ClosedChannelBeforeTheFirstStepDoesNothing) {
  add_working_programs();
  channel.close();
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(test::folder_names(output.path()), IsEmpty());
  EXPECT_THAT(stubs.runs("powershell"), IsEmpty());
}

// Runs only with Wine's user locale set to Chinese or Russian (see CMakeLists.txt): output of
// a localized Windows in its OEM code page reaches the reports as the text it is.
TEST(LocalizedOutput, OemCodePageOutputIsDecoded) {
  const auto expected = platform::env_var("VKT_EXPECTED_OEMCP");
  if (!expected) GTEST_SKIP() << "needs a Chinese or Russian user locale";
  ASSERT_EQ(GetOEMCP(), std::stoul(*expected));

  // `mixed` holds a UTF-8 line, a line in the code page (with a byte GBK has no character for)
  // and UTF-8 cut in its last character, as a program ended at its limit leaves it.
  struct Sample {
    std::string report_bytes, report_text, error_bytes, error_text, mixed_bytes, mixed_text;
  };
  const Sample sample = GetOEMCP() == 936
                            ? Sample{"\xd6\xf7\xbb\xfa\xc3\xfb: \xb2\xe2\xca\xd4-PC\r\n", "主机名: 测试-PC\r\n",
                                     "\xbe\xdc\xbe\xf8\xb7\xc3\xce\xca\xa1\xa3", "拒绝访问。",
                                     "IP 配置\r\n\xd6\xf7\xbb\xfa\xc3\xfb\xff\r\n测\xe8\xaf",
                                     "IP 配置\r\n主机名\uFFFD\r\n测\uFFFD"}
                            : Sample{"\x88\xac\xef \xe3\xa7\xab\xa0: \x92\x85\x91\x92\r\n", "Имя узла: ТЕСТ\r\n",
                                     "\x8e\xe2\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa4\xae\xe1\xe2\xe3\xaf\xa5.",
                                     "Отказано в доступе.", "Настройка IP\r\n\x88\xac\xef\xff\r\nТЕ\xd0",
                                     "Настройка IP\r\nИмя\u00A0\r\nТЕ\uFFFD"};
  test::TempDir output;
  test::StubFolder stubs;
  stubs.add("powershell", test::StubScript().err(sample.error_bytes).exit(1));
  stubs.add("systeminfo", test::StubScript().out(sample.report_bytes));
  stubs.add("ipconfig", test::StubScript().out(sample.report_bytes));
  stubs.add("arp", test::StubScript().out(sample.mixed_bytes));
  SystemInfoCollector collector(test::stub_services(stubs, std::make_shared<std::vector<std::chrono::milliseconds>>()));
  test::TestChannel channel;
  test::CapturedStdout console;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  EXPECT_EQ(test::report_body(output / L"SystemInfo.txt", "System Information"), sample.report_text + "\n");
  EXPECT_THAT(test::read_text(output / L"NetworkInfo.txt"), HasSubstr("\n" + sample.report_text + "\n"));
  EXPECT_THAT(test::read_text(output / L"NetworkInfo.txt"), testing::EndsWith("\n" + sample.mixed_text + "\n"));
  EXPECT_THAT(console.lines(), testing::Contains("WARNING: Failed to collect services info: " + sample.error_text));
}

}  // namespace
}  // namespace vkt

namespace vkt {
namespace {

// Wine's own programs from the system folder: ipconfig, netstat and dxdiag are real there,
// powershell, systeminfo and arp are Wine's quiet stand-ins.
TEST(SystemInfoOnWine, RunsTheProgramsOfTheSystemFolder) {
  test::TempDir output;
  auto services = std::make_shared<SystemServices>(*SystemServices::real());
  const auto report = output / L"dxdiag_output.txt";
  // Waits only as long as dxdiag is still writing.
  services->sleep = [&](std::chrono::milliseconds limit) {
    (void)test::wait_until([&] { return platform::exists(report); }, limit);
  };
  SystemInfoCollector collector(services);
  test::TestChannel channel;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_THAT(test::read_text(report), HasSubstr("System Information"));
  const std::string network = test::report_body(output / L"NetworkInfo.txt", "Network Information", '=');
  EXPECT_THAT(network, Not(HasSubstr("Failed to run ")));
  EXPECT_THAT(network, HasSubstr("\nIP Configuration\n" + std::string(40, '-') + "\n"));
  EXPECT_TRUE(platform::is_valid_utf8(network));
  EXPECT_TRUE(platform::is_file(output / L"ServiceList.txt"));
  EXPECT_TRUE(platform::is_file(output / L"SystemInfo.txt"));
}

}  // namespace
}  // namespace vkt
