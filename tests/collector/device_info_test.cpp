// The device information collector: listings for chosen devices through the test device
// source, and one run over Wine's own SetupAPI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "collector/collectors/device_info.h"
#include "platform/files.h"
#include "support/channel.h"
#include "support/fake_devices.h"
#include "support/report_files.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;
using test::FakeDevice;
using test::multi;
using test::text;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs the device information collector against a scripted device source and compares the reports,
// console lines and progress events with what is expected. A test fills the source's `all` and
// `usb` lists, calls collect(), which writes into a temporary folder, and reads the reports back.
// The device manager part comes before the USB part, so a failure in the first leaves no USB
// report, while a failure in the second leaves the first report in place. The last tests try the
// property reader alone and the whole collector over the platform's SetupAPI.
const std::string usb_banner = std::string(24, '=') + " USB Device Information " + std::string(24, '=') + "\n";
// Stands under each "Device #n" heading. The Wine test spells the same 60 dashes in its regular
// expression, so the two must change together.
const std::string device_rule = std::string(60, '-') + "\n";
// Closes each USB entry instead of opening it, so a listing with entries ends in this rule.
const std::string usb_rule = std::string(48, '-') + "\n";

class DeviceInfoTest : public testing::Test {
 protected:
  Result<void> collect() { return collector.collect(output.path(), channel.sender()); }
  // Gives only what follows the report's header, so expected texts begin with the blank line
  // before the first heading.
  std::string device_manager() const { return test::report_body(output / L"devicemgr.txt", "Device Manager Information"); }
  std::string usb_devices() const { return test::read_text(output / L"usb_devices.txt"); }

  test::TempDir output;
  // Must stay declared before the collector: members are initialized in order of declaration, and
  // the collector's initializer reads this pointer. Sharing the source lets a test script it after
  // the collector has been built.
  std::shared_ptr<test::FakeDeviceSource> devices = std::make_shared<test::FakeDeviceSource>();
  DeviceInfoCollector collector{devices};
  test::TestChannel channel;
};

TEST_F(DeviceInfoTest, DeviceManagerListingOfChosenDevices) {
  FakeDevice full;
  // The compatible IDs have an empty string in the middle. The expected line joins just the other
  // two, so an empty item neither ends the list nor leaves a stray comma.
  full.properties = {{SPDRP_DEVICEDESC, text(L"USB Composite Device")},
                     {SPDRP_MFG, text(L"(Standard USB Host Controller)")},
                     {SPDRP_HARDWAREID, multi({L"USB\\VID_5A17&PID_0001&REV_0100", L"USB\\VID_5A17&PID_0001"})},
                     {SPDRP_COMPATIBLEIDS, multi({L"USB\\Class_00", L"", L"USB\\COMPOSITE"})},
                     {SPDRP_CLASS, text(L"USB")},
                     {SPDRP_CLASSGUID, text(L"{36fc9e60-c465-11cf-8056-444553540000}")},
                     {SPDRP_DRIVER, text(L"{36fc9e60-c465-11cf-8056-444553540000}\\0007")},
                     {SPDRP_LOCATION_INFORMATION, text(L"Port_#0002.Hub_#0001")}};
  // Problem 0 means no "Problem Number" line; the status alone is printed, as 0x1A.
  full.status = platform::DevNodeStatus{0x1A, 0};
  FakeDevice sparse;  // empty description, a problem, an empty list, a name in Cyrillic
  // An empty text, an empty list and a value without data each drop their line from this listing.
  // The USB listing differs: it prints an empty text as an empty value.
  sparse.properties = {{SPDRP_DEVICEDESC, text(L"")}, {SPDRP_MFG, text(L"Производитель")},
                       {SPDRP_HARDWAREID, multi({})}, {SPDRP_CLASS, std::wstring()}};
  // The status is printed in hexadecimal without padding, so 0x01802400 becomes 0x1802400, while
  // the problem number is printed in decimal.
  sparse.status = platform::DevNodeStatus{0x01802400, 28};
  FakeDevice no_status;
  no_status.properties = {{SPDRP_DEVICEDESC, text(L"Silent")}};
  // A device whose status cannot be read loses its status line but is still numbered and counted
  // in the total.
  no_status.status = std::nullopt;
  devices->all.devices = {full, sparse, no_status};

  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  EXPECT_EQ(device_manager(),
            "\nDevice #1\n" + device_rule +
                "Description: USB Composite Device\n"
                "Manufacturer: (Standard USB Host Controller)\n"
                "Hardware IDs: USB\\VID_5A17&PID_0001&REV_0100, USB\\VID_5A17&PID_0001\n"
                "Compatible IDs: USB\\Class_00, USB\\COMPOSITE\n"
                "Class: USB\n"
                "Class GUID: {36fc9e60-c465-11cf-8056-444553540000}\n"
                "Driver: {36fc9e60-c465-11cf-8056-444553540000}\\0007\n"
                "Location Information: Port_#0002.Hub_#0001\n"
                "Device Status: 0x1A\n"
                "\nDevice #2\n" +
                device_rule +
                "Manufacturer: Производитель\n"
                "Device Status: 0x1802400\n"
                "Problem Number: 28\n"
                "\nDevice #3\n" +
                device_rule + "Description: Silent\n" + "\nTotal devices found: 3\n");
  EXPECT_THAT(collector.issues(), IsEmpty());
  EXPECT_EQ(collector.name(), "Device Information");
  EXPECT_THAT(console.lines(), ElementsAre("INFO: Collecting device manager information...",
                                           "INFO: Device manager information collected successfully",
                                           "INFO: Collecting USB device information...",
                                           "INFO: USB device information collected successfully"));
  // The second event comes at 0.5, between the two parts; the listing test with a closing channel
  // relies on that send.
  EXPECT_THAT(channel.events(), ElementsAre(ProgressEvent{"Collecting device manager info...", 0.0f, TextKey::device_manager_step, ""},
                                            ProgressEvent{"Collecting USB device info...", 0.5f, TextKey::usb_devices_step, ""},
                                            ProgressEvent{"Finished collecting device info", 1.0f, TextKey::device_info_done, ""}));
}

TEST_F(DeviceInfoTest, UsbListingKeepsOnlyUsbInstances) {
  FakeDevice hub;
  hub.instance_id = L"USB\\ROOT_HUB30\\4&1a2b3c4d&0&0";
  hub.properties = {{SPDRP_DEVICEDESC, text(L"USB Root Hub (USB 3.0)")},
                    {SPDRP_MFG, text(L"(Standard USB HUBs)")},
                    {SPDRP_DRIVER, text(L"{36fc9e60-c465-11cf-8056-444553540000}\\0001")},
                    {SPDRP_CLASS, text(L"USB")},
                    {SPDRP_LOCATION_INFORMATION, text(L"")}};
  FakeDevice lower_case;  // listed with its ID as read; unreadable properties say "Unknown"
  lower_case.instance_id = L"usb\\vid_5a17&pid_0002\\serial";
  // Without a closing NUL the manufacturer must still come out whole; a reader that dropped the
  // last unit unconditionally would lose the final "r".
  lower_case.properties = {{SPDRP_DEVICEDESC, text(L"")}, {SPDRP_MFG, std::wstring(L"no terminator")}};
  FakeDevice hid;
  // The text holds a vendor ID just like the USB ones, but the instance ID starts with HID, so a
  // filter that looked for VID_ anywhere would wrongly keep it.
  hid.instance_id = L"HID\\VID_5A17&PID_0002\\7&1&0";
  FakeDevice no_id;  // CM_Get_Device_IDW fails: "Unknown" is no USB instance
  // Two of these four remain, hub and lower_case, in the order given. A dropped device leaves no
  // rule line behind.
  devices->usb.devices = {hub, hid, lower_case, no_id};
  ASSERT_TRUE(collect());

  // An empty value and an unreadable one stay distinct here: the hub's empty location prints
  // nothing after the colon and space, while properties that lower_case lacks print "Unknown".
  EXPECT_EQ(usb_devices(), usb_banner +
                               "Device Instance ID: USB\\ROOT_HUB30\\4&1a2b3c4d&0&0\n"
                               "Device Description: USB Root Hub (USB 3.0)\n"
                               "Manufacturer: (Standard USB HUBs)\n"
                               "Driver: {36fc9e60-c465-11cf-8056-444553540000}\\0001\n"
                               "Class: USB\n"
                               "Location: \n" +
                               usb_rule +
                               "Device Instance ID: usb\\vid_5a17&pid_0002\\serial\n"
                               "Device Description: \n"
                               "Manufacturer: no terminator\n"
                               "Driver: Unknown\n"
                               "Class: Unknown\n"
                               "Location: Unknown\n" +
                               usb_rule);
}

TEST_F(DeviceInfoTest, NoDevicesAtAll) {
  ASSERT_TRUE(collect());
  // The total is written even for an empty list; the USB report has no total, so its banner is all
  // that is left.
  EXPECT_EQ(device_manager(), "\nTotal devices found: 0\n");
  EXPECT_EQ(usb_devices(), usb_banner);
  // 24 signs, 24 characters of title with its spaces, 24 signs and the line feed make 73.
  EXPECT_EQ(usb_banner.size(), 73u);
}

TEST_F(DeviceInfoTest, PropertiesLargerThanTheirBufferAreUnreadable) {
  // 8192 bytes hold 4096 UTF-16 units with the terminator; 2048 bytes hold 1024.
  const std::wstring fits_device_manager(4095, L'd'), too_big_for_device_manager(4096, L'd');
  // Each limit is tried from both sides. 1023 letters and the terminator fill 2048 bytes exactly,
  // while 1024 letters need 2050; likewise 4095 letters fill 8192 bytes and 4096 need 8194.
  const std::wstring fits_usb(1023, L'u'), too_big_for_usb(1024, L'u');
  FakeDevice device;
  device.properties = {{SPDRP_DEVICEDESC, text(fits_device_manager)}, {SPDRP_MFG, text(too_big_for_device_manager)}};
  devices->all.devices = {device};
  FakeDevice usb;
  // The ID has to start with USB, or the filter would drop the device before its properties were
  // looked at.
  usb.instance_id = L"USB\\BIG";
  usb.properties = {{SPDRP_DEVICEDESC, text(fits_usb)}, {SPDRP_MFG, text(too_big_for_usb)}};
  devices->usb.devices = {usb};
  ASSERT_TRUE(collect());

  const std::string listing = device_manager();
  EXPECT_THAT(listing, testing::HasSubstr("Description: " + std::string(4095, 'd') + "\n"));
  // The same overflow shows in two ways: the device manager listing leaves the line out, and the
  // USB listing prints "Unknown".
  EXPECT_THAT(listing, testing::Not(testing::HasSubstr("Manufacturer")));
  const std::string usb_listing = usb_devices();
  EXPECT_THAT(usb_listing, testing::HasSubstr("Device Description: " + std::string(1023, 'u') + "\n"));
  EXPECT_THAT(usb_listing, testing::HasSubstr("Manufacturer: Unknown\n"));
}

TEST_F(DeviceInfoTest, EnumerationEndingInAnErrorKeepsTheListing) {
  FakeDevice device;
  device.properties = {{SPDRP_DEVICEDESC, text(L"First")}};
  devices->all.devices = {device};
  // The error comes after the one device has been handed over. Here it costs a warning and the
  // collector goes on, whereas an enumeration error in the USB list makes collect() fail.
  devices->all.end = ERROR_INVALID_DATA;
  test::CapturedStdout console;
  ASSERT_TRUE(collect());

  // The status was not set by this test; 0x180A is what a FakeDevice starts with.
  EXPECT_EQ(device_manager(), "\nDevice #1\n" + device_rule + "Description: First\nDevice Status: 0x180A\n" +
                                  "\nTotal devices found: 1\n");
  EXPECT_THAT(console.lines(), testing::Contains("WARNING: Error enumerating devices: " + os_error(ERROR_INVALID_DATA).text));
  EXPECT_EQ(usb_devices(), usb_banner);  // the USB part still runs
}

TEST_F(DeviceInfoTest, FailuresEndTheCollector) {
  // One failure and the state it leaves: the exact error text, whether the first report got its
  // body, and whether the USB list was asked for.
  struct Case {
    const char* name;
    std::function<void(test::FakeDeviceSource&, const fs::path& output)> arrange;
    std::string error;
    bool device_manager_written;
    bool usb_part_ran;
  };
  const std::vector<Case> cases{
      {"no list of all devices", [](auto& d, auto&) { d.all.list_error = ERROR_ACCESS_DENIED; },
       "Failed to get device information set", false, false},
      {"no list of USB devices", [](auto& d, auto&) { d.usb.list_error = ERROR_INVALID_FLAGS; },
       os_error(ERROR_INVALID_FLAGS).text, true, true},
      {"USB enumeration error",
       [](auto& d, auto&) {
         // One device is delivered before the error, yet the test expects no usb_devices.txt, so a
         // partly read USB list must not leave a report.
         FakeDevice usb;
         usb.instance_id = L"USB\\A";
         d.usb.devices = {usb};
         d.usb.end = ERROR_INVALID_HANDLE;
       },
       os_error(ERROR_INVALID_HANDLE).text, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder, source and collector are new for each case and hide the fixture's, so a report left
    // by one case cannot satisfy the checks of the next.
    test::TempDir output;
    auto devices = std::make_shared<test::FakeDeviceSource>();
    c.arrange(*devices, output.path());
    DeviceInfoCollector collector(devices);
    auto collected = collector.collect(output.path(), channel.sender());
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error().text, c.error);
    // These failures are returned as the result and are not recorded as issues as well.
    EXPECT_THAT(collector.issues(), IsEmpty());
    if (c.device_manager_written)
      EXPECT_EQ(test::report_body(output / L"devicemgr.txt", "Device Manager Information"), "\nTotal devices found: 0\n");
    else
      EXPECT_EQ(test::report_body(output / L"devicemgr.txt", "Device Manager Information"), "");  // header only
    // The list of all devices is asked for first; the second request is the USB one, which is not
    // reached when the first fails.
    EXPECT_EQ(devices->lists_asked.size(), c.usb_part_ran ? 2u : 1u);
    EXPECT_FALSE(platform::exists(output / L"usb_devices.txt"));
  }
}

TEST_F(DeviceInfoTest, ReportsThatCannotBeWritten) {
  // A folder that bears the report's name keeps the file from being created.
  ASSERT_TRUE(platform::create_directories(output / L"devicemgr.txt"));
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_THAT(collected.error().text, testing::MatchesRegex(R"(.+ \(os error \d+\))"));
  // The report file is opened before the source is asked, so a blocked file costs no device
  // enumeration.
  EXPECT_THAT(devices->lists_asked, IsEmpty());

  test::TempDir other;
  ASSERT_TRUE(platform::create_directories(other / L"usb_devices.txt"));
  // The same collector runs again with another folder. The first part now succeeds and its report
  // stays, although the run as a whole fails.
  auto usb_blocked = collector.collect(other.path(), channel.sender());
  ASSERT_FALSE(usb_blocked);
  EXPECT_THAT(usb_blocked.error().text, testing::MatchesRegex(R"(.+ \(os error \d+\))"));
  EXPECT_TRUE(platform::is_file(other / L"devicemgr.txt"));
}

TEST_F(DeviceInfoTest, FailedSendInsideTheCollector) {
  FakeDevice device;
  // The hook runs when the list is requested, after the first progress event has gone out. The
  // listing is still finished, and the send before the USB part is the one that fails.
  devices->all.devices = {device};
  // The window goes away while the device tree is read.
  devices->on_list = [&](const std::wstring&) { channel.close(); };
  auto collected = collect();
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text, "sending on a closed channel");
  EXPECT_THAT(device_manager(), testing::EndsWith("\nTotal devices found: 1\n"));
  EXPECT_THAT(devices->lists_asked, ElementsAre(L""));
  EXPECT_FALSE(platform::exists(output / L"usb_devices.txt"));
}

TEST(ReadDeviceProperty, TextOfTheFirstUnits) {
  FakeDevice device;
  // The keys 1 to 5 are just labels shared with the calls below. The second value needs its
  // explicit length of 6, because a constructor without one would stop at the first NUL and keep
  // only "ab".
  device.properties = {{1, text(L"plain")}, {2, std::wstring(L"ab\0cd\0", 6)}, {3, std::wstring()},
                       {4, std::wstring(L"\xD800x")}};
  test::FakeDeviceSource source;
  source.all.devices = {device};
  auto list = source.present_devices(L"");
  ASSERT_TRUE(list);
  const auto entry = (*list)->device_at(0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(read_device_property(**list, *entry, 1), "plain");
  EXPECT_EQ(read_device_property(**list, *entry, 2), std::string("ab\0cd", 5));  // only the last NUL goes
  EXPECT_EQ(read_device_property(**list, *entry, 3), "Unknown");                 // required size 0
  // The lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8, and the "x" after it survives.
  EXPECT_EQ(read_device_property(**list, *entry, 4), "\xEF\xBF\xBDx");           // unpaired surrogate
  EXPECT_EQ(read_device_property(**list, *entry, 5), "Unknown");                 // missing
}

TEST(DeviceInfoOnWine, ListsWinesOwnDevices) {
  test::TempDir output;
  test::TestChannel channel;
  DeviceInfoCollector collector(platform::setupapi_devices());
  ASSERT_TRUE(collector.collect(output.path(), channel.sender()));

  const std::string listing = test::report_body(output / L"devicemgr.txt", "Device Manager Information");
  std::smatch total;
  // The match keeps iterators into the searched string, so the listing must be a named variable
  // that outlives it.
  ASSERT_TRUE(std::regex_search(listing, total, std::regex("\nTotal devices found: (\\d+)\n$")));
  const int count = std::stoi(total[1]);
  EXPECT_GT(count, 0);
  const std::regex device_heading("\nDevice #\\d+\n-{60}\n");
  // The number of devices depends on the machine, so the headings are counted and compared with
  // the total that the report states.
  EXPECT_EQ(std::distance(std::sregex_iterator(listing.begin(), listing.end(), device_heading), std::sregex_iterator()),
            count);
  EXPECT_THAT(listing, testing::HasSubstr("Device Status: 0x"));
  EXPECT_TRUE(std::regex_search(listing, std::regex("\nDescription: Wine [^\n]+\n")));
  // A multi-string property of a real device, joined.
  EXPECT_TRUE(std::regex_search(listing, std::regex("\nHardware IDs: [^\n]+, [^\n]+\n")));
  EXPECT_THAT(test::read_text(output / L"usb_devices.txt"), testing::StartsWith(usb_banner));
}

}  // namespace
}  // namespace vkt
