// What is personal on the machine: the real Wine machine's names, registration values from a
// scratch HKLM, devices with chosen properties, and the choice over chosen facts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "collector/privacy_harvest.h"
#include "platform/utf.h"
#include "support/fake_devices.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using testing::Contains;
using testing::Not;
using testing::Pair;

// The values as (kind, text) pairs, for matchers.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<privacy::Value>& values) {
  std::vector<std::pair<std::string, std::string>> out;
  // Puts the kind's name before the text, so a failed matcher prints readable pairs and a text
  // filed under the wrong kind does not match.
  for (const auto& value : values) out.emplace_back(privacy::kind_name(value.kind), value.text);
  return out;
}

// Drops the kind, for checks that a text is absent under every kind and not just the expected one.
std::vector<std::string> texts(const std::vector<privacy::Value>& values) {
  std::vector<std::string> out;
  for (const auto& value : values) out.push_back(value.text);
  return out;
}

// An empty source, so a test about other facts takes in no devices.
std::shared_ptr<test::FakeDeviceSource> no_devices() { return std::make_shared<test::FakeDeviceSource>(); }

TEST(PrivacyHarvest, TheMachinesNameAndTheGivenAccountsAreAmongTheValuesEachOnce) {
  // The buffer has room for the terminator. On success GetComputerNameW sets size to the length
  // without it, so the size check further down compares the name's own length.
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  // One account given in two forms, with and without its domain. Both come down to masktestuser,
  // so the duplicate check at the end has a real pair to catch.
  const auto facts = read_machine_facts({{L"TESTDOMAIN\\masktestuser", L"masktestuser"}, no_devices()});
  EXPECT_THAT(facts.hosts, Contains(std::wstring(name)));
  const auto values = choose_personal_values(facts);
  const auto found = pairs(values);
  EXPECT_THAT(found, Contains(Pair("user", "masktestuser")));
  // Names shorter than 3 characters are never values, and a test machine may have one ("VM").
  if (size >= 3)
    EXPECT_THAT(found, Contains(Pair("host", platform::to_utf8(name))));
  else
    EXPECT_THAT(texts(values), Not(Contains(platform::to_utf8(name))));
  // Duplicates are looked for in lower case: sorting puts equal texts side by side, where
  // adjacent_find sees them. PC-JANE and pc-jane would count as one value given twice.
  std::vector<std::string> folded;
  for (const auto& text : texts(values)) {
    EXPECT_GE(text.size(), 3u) << text;
    folded.push_back(platform::to_lower(text));
  }
  std::ranges::sort(folded);
  EXPECT_EQ(std::ranges::adjacent_find(folded), folded.end()) << "a value twice";
}

TEST(PrivacyHarvest, TheRegistrationTheMachinesIdentifiersAndPrivateSearchSuffixesAreRead) {
  // Must stand before the first value is written, so that the writes and the harvest both use the
  // scratch hive.
  const test::ScopedHklmOverride hklm;
  const std::wstring current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  test::set_string(current, L"RegisteredOwner", L"Jane Q. Owner");
  test::set_string(current, L"RegisteredOrganization", L"Falcon Research");
  test::set_string(current, L"ProductId", L"00330-80000-00000-AA123");
  test::set_string(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", L"6f1c2b9e-3d4a-4e5f-9a8b-7c6d5e4f3a2b");
  // The list is separated by commas, once with a blank after the comma, so the entries must be
  // split and trimmed to match. Two of them end in private top-level names and are kept;
  // example.com is public and is left out.
  test::set_string(L"SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient", L"SearchList",
                   L"eng.falcon.lan, example.com,falcon.internal");
  const auto found = pairs(harvest_personal_values({{}, no_devices()}));
  EXPECT_THAT(found, Contains(Pair("user", "Jane Q. Owner")));
  EXPECT_THAT(found, Contains(Pair("identifier", "Falcon Research")));
  EXPECT_THAT(found, Contains(Pair("identifier", "00330-80000-00000-AA123")));
  EXPECT_THAT(found, Contains(Pair("identifier", "6f1c2b9e-3d4a-4e5f-9a8b-7c6d5e4f3a2b")));
  EXPECT_THAT(found, Contains(Pair("domain", "eng.falcon.lan")));
  EXPECT_THAT(found, Contains(Pair("domain", "falcon.internal")));
  EXPECT_THAT(texts(harvest_personal_values({{}, no_devices()})), Not(Contains("example.com")));
}

// Builds one fake device. An empty friendly name or an empty hardware ID list leaves the property
// unset instead of storing an empty one, so the harvest meets a device that lacks it.
test::FakeDevice device(std::wstring instance_id, std::wstring friendly_name,
                        std::vector<std::wstring> hardware_ids = {}) {
  test::FakeDevice made;
  made.instance_id = std::move(instance_id);
  if (!friendly_name.empty()) made.properties[SPDRP_FRIENDLYNAME] = test::text(friendly_name);
  if (!hardware_ids.empty()) made.properties[SPDRP_HARDWAREID] = test::multi(hardware_ids);
  return made;
}

// The last part of an instance ID is a serial or an ID that Windows generated.
// USB\VID_0781&PID_5567\4C530001230115117172 gives its last part whole, AA11BB22CC33&0 gives
// AA11BB22CC33 without the suffix, and 6&2A3B4C5D&0&1 gives nothing.
TEST(PrivacyHarvest, DevicesGiveTheirSerialsAndOwnNamesButTheMakersKeepTheirsAndGeneratedIdsAndClassNamesAreNone) {
  const auto devices = std::make_shared<test::FakeDeviceSource>();
  devices->usb.devices = {
      // The maker's device and its storage, which shows the vendor only through the serial.
      device(L"USB\\VID_5A17&PID_0001\\MAKER0001SERIAL", L"VKT Recorder",
             {L"USB\\VID_5A17&PID_0001&REV_0100", L"USB\\VID_5A17&PID_0001"}),
      device(L"USBSTOR\\DISK&VEN_VKT&PROD_RECORDER&REV_1.00\\MAKER0001SERIAL&0", L"VKT Recorder USB Device"),
      // A maker's device known by its hardware IDs alone.
      device(L"USB\\VID_1234&PID_0002\\MAKER0002SERIAL", L"VKT Dock", {L"USB\\VID_5A17&PID_0002"}),
      device(L"USB\\VID_0781&PID_5567\\4C530001230115117172", L"Jane's Cruzer"),
      device(L"USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH&REV_1.00\\AA11BB22CC33&0", L"Generic Flash Disk USB Device"),
      device(L"USB\\VID_046D&PID_C52B\\6&2A3B4C5D&0&1", L"USB Composite Device"),
      device(L"USB\\VID_046D&PID_C52B&MI_00\\7&1E3F6C1A&0&0000", L"usb input device"),
      device(L"BTHENUM\\DEV_0A1B2C3D4E5F\\7&1E3F6C1A&0&BLUETOOTHDEVICE_0A1B2C3D4E5F", L"Jane's AirPods"),
      // Another enumerator is not looked at.
      device(L"HID\\VID_046D&PID_C52B&MI_00\\8&12345678&0&0000", L"Jane's Receiver"),
  };
  const auto found = pairs(harvest_personal_values({{}, devices}));
  // Generic Flash Disk USB Device is expected because it is that device's own friendly name,
  // however plain; the names dropped below are the maker's and those a whole class of devices
  // shares.
  for (const char* expected :
       {"4C530001230115117172", "Jane's Cruzer", "AA11BB22CC33", "Generic Flash Disk USB Device", "Jane's AirPods"})
    EXPECT_THAT(found, Contains(Pair("identifier", expected)));
  const auto all = texts(harvest_personal_values({{}, devices}));
  // USB Composite Device and usb input device differ in letter case, so the class names must be
  // recognised in either form.
  for (const char* absent : {"MAKER0001SERIAL", "VKT Recorder", "VKT Recorder USB Device", "MAKER0002SERIAL",
                             "VKT Dock", "USB Composite Device", "usb input device", "Jane's Receiver"})
    EXPECT_THAT(all, Not(Contains(absent)));
  // No expected value holds an ampersand, so one found here means a generated ID such as
  // 7&1E3F6C1A&0&0000 was taken for a serial, or a storage serial kept its &0.
  for (const auto& text : all) EXPECT_EQ(text.find('&'), std::string::npos) << "a generated instance ID: " << text;
}

TEST(PrivacyHarvest, TheChoiceKeepsWhatNamesSomeoneEachOnceAndDropsWhatEveryMachineHas) {
  MachineFacts facts;
  // The part before the backslash is dropped, so FALCON\jdoe gives jdoe and the later JDOE is its
  // duplicate. SYSTEM is an account every machine has, and ab is shorter than 3 characters.
  // Administrator stays.
  facts.accounts = {L"FALCON\\jdoe", L"PC-JANE\\Administrator", L"NT AUTHORITY\\SYSTEM", L"PC-JANE\\ab", L"JDOE"};
  // The first spelling is the one kept: Jane Doe stays and JANE DOE is dropped. Windows User names
  // nobody, and a blank is no value.
  facts.people = {L"Jane Doe", L"JANE DOE", L"Windows User", L" "};
  // Leading backslashes are stripped, so \\DC01 becomes DC01.
  facts.hosts = {L"PC-JANE", L"pc-jane", L"\\\\DC01"};
  // WORKGROUP is a default name and is dropped. FALCON and falcon.lan are different texts, so both
  // stay.
  facts.domains = {L"falcon.lan", L"WORKGROUP", L"FALCON"};
  facts.machine_domain = L"falcon.lan";
  // The closing dot goes, which leaves eng.falcon.lan. FALCON.LAN repeats the domain above in
  // other letters, isp.example.net is public, and lan alone names no network.
  facts.dns_suffixes = {L"eng.falcon.lan.", L"isp.example.net", L"lan", L"smith.home.arpa", L"FALCON.LAN"};
  facts.identifiers = {L"00330-80000-00000-AA123", L"HomeWiFi-5G", L"Microsoft", L"  "};
  // The matcher takes no extra elements, so a value that should have been dropped fails the test
  // just as a lost one does.
  EXPECT_THAT(pairs(choose_personal_values(facts)),
              testing::UnorderedElementsAre(
                  Pair("user", "jdoe"), Pair("user", "Administrator"), Pair("user", "Jane Doe"),
                  Pair("host", "PC-JANE"), Pair("host", "DC01"), Pair("domain", "falcon.lan"), Pair("domain", "FALCON"),
                  Pair("domain", "eng.falcon.lan"), Pair("domain", "smith.home.arpa"),
                  Pair("identifier", "00330-80000-00000-AA123"), Pair("identifier", "HomeWiFi-5G")));
}

// Letter case and a closing dot do not count, as Office.LAN. and Falcon.com. show. A match with
// the machine's domain must begin at a dot: eu.falcon.com lies under falcon.com, while
// notfalcon.com merely ends in the same letters.
TEST(PrivacyHarvest, ADnsSuffixIsPrivateWhenItIsTheMachinesDomainOrANetworkUnderAPrivateTopLevelName) {
  const struct {
    const wchar_t* suffix;
    // Empty where the machine has no domain; then a private top-level name alone can make the
    // suffix private.
    const wchar_t* machine_domain;
    bool is_private;
  } cases[] = {
      {L"falcon.local", L"", true},
      {L"Office.LAN.", L"", true},
      {L"smith.home.arpa", L"", true},
      {L"eng.falcon.corp", L"", true},
      {L"lan", L"", false},
      {L"home.arpa", L"", false},
      {L"example.com", L"", false},
      {L"corp.example.com", L"", false},
      {L"falcon.com", L"falcon.com", true},
      {L"eu.falcon.com", L"Falcon.com.", true},
      {L"notfalcon.com", L"falcon.com", false},
      {L"", L"falcon.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_private_dns_suffix(c.suffix, c.machine_domain), c.is_private)
        << platform::to_utf8(c.suffix) << " in " << platform::to_utf8(c.machine_domain);
}

}  // namespace
}  // namespace vkt
