// The system information collector with the real registry (HKLM redirected to a scratch key)
// and stub programs for every Windows command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collector/collectors/system_info.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "support/channel.h"
#include "support/report_files.h"
#include "support/stub_folder.h"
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
    "Get-Service | Select-Object Name, Status, StartType, DisplayName | Format-Table -AutoSize";

class SystemInfoTest : public testing::Test {
 protected:
  // Stand-ins for all six programs that succeed; a test replaces those it is about.
  void add_working_programs() {
    stubs.add("powershell", test::StubScript().out("Name     Status\r\nSpooler  Running\r\n"));
    stubs.add("dxdiag", test::StubScript().write_arg_file(2, "DxDiag report"));
    stubs.add("systeminfo", test::StubScript().out("Host Name: TEST-PC\r\n"));
    stubs.add("ipconfig", test::StubScript().out("Windows IP Configuration\r\n"));
    stubs.add("netstat", test::StubScript().out("Active Connections\r\n"));
    stubs.add("arp", test::StubScript().out("Interface: 10.0.0.1\r\n"));
  }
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
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_EQ(collector.name(), "System Information");
  EXPECT_THAT(channel.events(), ElementsAre(ProgressEvent{"Collecting installed applications...", 0.0f},
                                            ProgressEvent{"Collecting services information...", 0.2f},
                                            ProgressEvent{"Collecting DxDiag information...", 0.4f},
                                            ProgressEvent{"Collecting system information...", 0.6f},
                                            ProgressEvent{"Collecting network information...", 0.8f}));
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

  // Each program once, with exactly its arguments; one five-second wait for dxdiag.
  EXPECT_THAT(stubs.runs("powershell"), ElementsAre(ElementsAre("-Command", pipeline)));
  EXPECT_THAT(stubs.runs("dxdiag"), ElementsAre(ElementsAre("/t", platform::path_text(dxdiag_report))));
  EXPECT_THAT(stubs.runs("systeminfo"), ElementsAre(IsEmpty()));
  EXPECT_THAT(stubs.runs("ipconfig"), ElementsAre(ElementsAre("/all")));
  EXPECT_THAT(stubs.runs("netstat"), ElementsAre(ElementsAre("-an")));
  EXPECT_THAT(stubs.runs("arp"), ElementsAre(ElementsAre("-a")));
  EXPECT_THAT(*waits, ElementsAre(5000ms));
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
  stubs.add("powershell", test::StubScript().out("partial").err("Access is denied.").exit(1));
  stubs.add("dxdiag", test::StubScript().write_arg_file(2, "report").err("warning").exit(1));
  stubs.add("systeminfo", test::StubScript().out("partial").err("ERROR: Invalid query").exit(5));
  stubs.add("netstat", test::StubScript().out("partial").err("netstat failed").exit(1));
  stubs.add("arp", test::StubScript().exit(2));
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_THAT(collector.issues(),
              ElementsAre("Failed to collect services information", "Failed to collect system information"));
  EXPECT_THAT(console.lines(), testing::IsSupersetOf({"WARNING: Failed to collect services info: Access is denied.",
                                                      "WARNING: Failed to collect system info: ERROR: Invalid query"}));
  EXPECT_FALSE(platform::exists(out(L"ServiceList.txt")));
  EXPECT_FALSE(platform::exists(out(L"SystemInfo.txt")));
  // dxdiag's exit code says nothing about its report.
  EXPECT_EQ(test::read_text(out(L"dxdiag_output.txt")), "report");
  const std::string body = test::report_body(out(L"NetworkInfo.txt"), "Network Information", '=');
  EXPECT_THAT(body, HasSubstr("\nWindows IP Configuration\r\n\n"));
  EXPECT_THAT(body, HasSubstr("\nError: netstat failed\n\nARP Table"));
  EXPECT_THAT(body, testing::EndsWith("\nARP Table\n" + std::string(40, '-') + "\nError: \n"));
  EXPECT_THAT(body, Not(HasSubstr("partial")));
}

TEST_F(SystemInfoTest, DxDiagReportIsLookedForAfterTheWait) {
  struct Case {
    const char* name;
    bool written_during_wait;
  };
  for (const auto& c : {Case{"never written", false}, Case{"written while we wait", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    test::StubFolder programs;
    programs.add("dxdiag");  // ends at once without a report
    auto services = test::stub_services(programs, waits);
    const auto report = folder / L"dxdiag_output.txt";
    services->sleep = [&](std::chrono::milliseconds duration) {
      EXPECT_EQ(duration, 5000ms);
      if (c.written_during_wait) test::write_text(report, "late report");
    };
    SystemInfoCollector collector(services);
    test::CapturedStdout console;
    ASSERT_TRUE(collector.collect(folder.path(), channel.sender()));

    const auto issues = collector.issues();
    if (c.written_during_wait) {
      EXPECT_THAT(issues, Not(testing::Contains("DxDiag output file not generated")));
      EXPECT_THAT(console.lines(), testing::Contains("INFO: DxDiag file generated: " + platform::quoted(report)));
    } else {
      EXPECT_THAT(issues, testing::Contains("DxDiag output file not generated"));
      EXPECT_THAT(console.lines(), testing::Contains("WARNING: DxDiag output file not found"));
    }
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
  // Anything else never reaches a report as raw bytes.
  const std::string network = test::read_text(out(L"NetworkInfo.txt"));
  EXPECT_TRUE(platform::is_valid_utf8(network));
  EXPECT_THAT(network, HasSubstr("before "));
  EXPECT_THAT(network, HasSubstr(" after\n"));
}

TEST_F(SystemInfoTest, FailedSendStopsTheCollector) {
  add_working_programs();
  // The window goes away while dxdiag's report is awaited.
  services->sleep = [&](std::chrono::milliseconds) { channel.close(); };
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

  struct Sample {
    std::string report_bytes, report_text, error_bytes, error_text;
  };
  const Sample sample = GetOEMCP() == 936
                            ? Sample{"\xd6\xf7\xbb\xfa\xc3\xfb: \xb2\xe2\xca\xd4-PC\r\n", "主机名: 测试-PC\r\n",
                                     "\xbe\xdc\xbe\xf8\xb7\xc3\xce\xca\xa1\xa3", "拒绝访问。"}
                            : Sample{"\x88\xac\xef \xe3\xa7\xab\xa0: \x92\x85\x91\x92\r\n", "Имя узла: ТЕСТ\r\n",
                                     "\x8e\xe2\xaa\xa0\xa7\xa0\xad\xae \xa2 \xa4\xae\xe1\xe2\xe3\xaf\xa5.",
                                     "Отказано в доступе."};
  test::TempDir output;
  test::StubFolder stubs;
  stubs.add("powershell", test::StubScript().err(sample.error_bytes).exit(1));
  stubs.add("systeminfo", test::StubScript().out(sample.report_bytes));
  stubs.add("ipconfig", test::StubScript().out(sample.report_bytes));
  SystemInfoCollector collector(test::stub_services(stubs, std::make_shared<std::vector<std::chrono::milliseconds>>()));
  test::TestChannel channel;
  test::CapturedStdout console;
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  EXPECT_EQ(test::report_body(output / L"SystemInfo.txt", "System Information"), sample.report_text + "\n");
  EXPECT_THAT(test::read_text(output / L"NetworkInfo.txt"), HasSubstr("\n" + sample.report_text + "\n"));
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
    for (auto waited = 0ms; waited < limit && !platform::exists(report); waited += 50ms) Sleep(50);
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
