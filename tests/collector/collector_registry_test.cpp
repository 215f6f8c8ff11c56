// The four real collectors in the registry, run through collect_all into one output folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "collector/collectors/collector_registry.h"
#include "collector/run_record.h"
#include "platform/files.h"
#include "support/channel.h"
#include "support/fake_devices.h"
#include "support/report_files.h"
#include "support/stub_services.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using testing::ElementsAre;

// The reasons of programs that could not start, for a failure's message.
std::string why_not_started(const RunRecord& record) {
  std::string text;
  // Commands with an empty error add nothing, so the text stays empty when every recorded program
  // started.
  for (const auto& command : record.commands())
    if (!command.error.empty()) text += command.program + " could not start: " + command.error + "\n";
  return text;
}

// The same whether or not the collectors were prepared: the System Information programs then
// start before the first collector.
class CollectorRegistryWithCollectors : public testing::TestWithParam<bool> {};
// Bool() yields false and true, so the test body runs once without prepare_all and once with it,
// against the same expectations.
INSTANTIATE_TEST_SUITE_P(Prepared, CollectorRegistryWithCollectors, testing::Bool());

TEST_P(CollectorRegistryWithCollectors, RunsTheFourCollectorsInOrder) {
  test::ScopedHklmOverride hklm;
  // Nothing is put under this key, and the APPDATA folder set below is empty too. That is the
  // setting for the four software issues expected later: two products, each not installed and each
  // without an AppData directory.
  test::create_key(L"SOFTWARE");
  test::TempDir output, event_logs, app_data;
  test::ScopedEnv app_data_env("APPDATA", app_data.path().native());
  test::write_text(event_logs / L"System.evtx", "system");
  test::write_text(event_logs / L"Application.evtx", "application");
  test::write_text(event_logs / L"HardwareEvents.evtx", "hardware");
  test::StubFolder stubs;
  for (const char* program : {"powershell", "systeminfo", "ipconfig", "netstat", "arp"})
    stubs.add(program, test::StubScript().out(std::string(program) + " output"));
  // Unlike the other stubs, which print their output, this one writes its text to a file named by
  // one of its arguments. The check of dxdiag_output.txt at the end therefore also shows that the
  // right path was passed.
  stubs.add("dxdiag", test::StubScript().write_arg_file(2, "dxdiag report"));
  auto services = test::stub_services(stubs, std::make_shared<std::vector<std::chrono::milliseconds>>());
  services->event_log_folder = event_logs.path();
  auto devices = std::make_shared<test::FakeDeviceSource>();
  // Only the USB listing fails. The run must still go on to write devicemgr.txt, which is in the
  // expected folder listing below.
  devices->usb.list_error = ERROR_INVALID_PARAMETER;
  services->devices = devices;
  RunRecord record;
  // The callback holds record by reference. Record is declared before the registry, so it is
  // destroyed after it.
  services->command_ended = [&record](CommandRecord command) { record.add_command(std::move(command)); };

  CollectorRegistry registry(make_target_table(), services);
  test::TestChannel channel;
  test::CapturedStdout console;
  if (GetParam()) registry.prepare_all(output.path());
  const auto issues = registry.collect_all(output.path(), channel.sender());

  const std::string device_failure = "Failed to collect Device Information: " + os_error(ERROR_INVALID_PARAMETER).text;
  EXPECT_THAT(issues, testing::UnorderedElementsAre("Kelvorne is not installed", "ORVYN is not installed",
                                                    "AppData directory not found: Kelvorne",
                                                    "AppData directory not found: ORVYN", device_failure))
      << why_not_started(record);
  // The matcher above ignores order, so this pins the one position that matters: the device
  // failure comes last, as its collector runs last.
  EXPECT_EQ(issues.back(), device_failure);
  EXPECT_THAT(console.lines(), testing::Contains("WARNING: " + device_failure));

  // The registry's own events, among those of the collectors.
  const std::set<std::string> registry_texts{"Collecting Software Logs...", "Collecting System Information...",
                                             "Collecting Event Logs...", "Collecting Device Information..."};
  const std::vector<ProgressEvent> events = channel.events();
  std::vector<ProgressEvent> registry_events;
  for (const auto& event : events)
    if (registry_texts.contains(event.text)) registry_events.push_back(event);
  // The four collectors share the range 0.1 to 0.75 equally: 0.65 / 4 = 0.1625 each, so the second
  // starts at 0.1 + 0.1625 = 0.2625.
  const std::pair<const char*, float> expected[] = {{"Collecting Software Logs...", 0.1f},
                                                    {"Collecting System Information...", 0.2625f},
                                                    {"Collecting Event Logs...", 0.425f},
                                                    {"Collecting Device Information...", 0.5875f}};
  // Must stop the test on a mismatch, because the loop below indexes expected by the position in
  // registry_events.
  ASSERT_EQ(registry_events.size(), std::size(expected));
  for (size_t i = 0; i < registry_events.size(); ++i) {
    EXPECT_EQ(registry_events[i].text, expected[i].first);
    EXPECT_NEAR(registry_events[i].progress, expected[i].second, 1e-6f) << expected[i].first;
  }
  // The collectors' own events stay inside the loop's range and never go back.
  float last = 0.1f;
  // The upper bound 0.75 is where the fourth slot ends: 0.5875 + 0.1625. Equal neighbouring values
  // are allowed, a drop is not.
  for (const auto& event : events) {
    EXPECT_GE(event.progress, last) << event.text;
    EXPECT_LE(event.progress, 0.75f) << event.text;
    last = event.progress;
  }

  // The vectors are compared whole, so a leftover or extra file fails the test as much as a
  // missing one. The order counts too: upper-case names come before lower-case ones.
  EXPECT_EQ(test::folder_names(output.path()),
            (std::vector<std::string>{"AppList.txt", "EVTX", "NetworkInfo.txt", "ServiceList.txt", "SystemInfo.txt",
                                      "devicemgr.txt", "dxdiag_output.txt"}));
  EXPECT_THAT(stubs.runs("arp"), ElementsAre(ElementsAre("-a")));
  // Six stubs, six records. In the prepared run this also shows that programs started early are
  // not run again by collect_all.
  EXPECT_EQ(record.commands().size(), 6u) << "every program noted once";
  EXPECT_EQ(test::read_text(output / L"dxdiag_output.txt"), "dxdiag report");
  EXPECT_EQ(test::folder_names(output / L"EVTX"),
            (std::vector<std::string>{"Application.evtx", "HardwareEvents.evtx", "System.evtx"}));
}

}  // namespace
}  // namespace vkt
