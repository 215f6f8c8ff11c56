#include "collector/privacy_harvest.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>

#include "collector/collectors/device_info.h"
#include "platform/machine_identity.h"
#include "platform/utf.h"

namespace vkt {
namespace {

using privacy::Kind;

// Values that every machine of their kind has, so masking them would hide nothing personal and
// only blur the reports: the default workgroups, the built-in accounts and group, the owner and
// organisation that Windows images leave. Compared without regard to letter case.
constexpr std::array<std::wstring_view, 9> generic_values = {
    L"WORKGROUP",    L"MSHOME",    L"Administrators",       L"SYSTEM", L"LOCAL SERVICE", L"NETWORK SERVICE",
    L"Windows User", L"Microsoft", L"Microsoft Corporation"};

// The names Windows gives devices of a class when their maker gives none: the same on every
// machine, and what support reads to tell the devices apart. A device that has a name of its own
// (a phone, a headset, a stick) has it as its friendly name instead.
constexpr std::array<std::wstring_view, 18> generic_device_names = {
    L"USB Composite Device",
    L"USB Input Device",
    L"USB Root Hub",
    L"USB Root Hub (USB 3.0)",
    L"Generic USB Hub",
    L"Generic SuperSpeed USB Hub",
    L"USB Mass Storage Device",
    L"USB Attached SCSI (UAS) Mass Storage Device",
    L"USB Serial Device",
    L"USB Printing Support",
    L"USB Video Device",
    L"USB Audio Device",
    L"Bluetooth Device (RFCOMM Protocol TDI)",
    L"Bluetooth Device (Personal Area Network)",
    L"Microsoft Bluetooth Enumerator",
    L"Microsoft Bluetooth LE Enumerator",
    L"Standard Serial over Bluetooth link",
    L"Generic Bluetooth Adapter",
};

// Top-level names that are not delegated in the public DNS and are used for private networks by
// RFC 6762 (local), RFC 8375 (home.arpa), ICANN's reservation (internal) and long custom (the rest).
constexpr std::array<std::wstring_view, 8> private_top_level_names = {
    L"local", L"lan", L"home", L"corp", L"internal", L"intranet", L"localdomain", L"home.arpa"};

constexpr std::array<std::wstring_view, 3> device_enumerators = {L"USB", L"BTHENUM", L"USBSTOR"};

// The maker's vendor ID, in instance and hardware IDs.
constexpr std::wstring_view maker_vendor = L"VID_5A17";

std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

bool is_one_of(std::wstring_view text, std::span<const std::wstring_view> list) {
  const std::wstring folded = platform::to_lower(text);
  return std::ranges::any_of(list, [&](std::wstring_view item) { return platform::to_lower(item) == folded; });
}

// The values chosen so far, each once whatever its letter case.
class ValueSet {
 public:
  void add(Kind kind, std::wstring_view raw) {
    const std::wstring_view text = trimmed(raw);
    if (platform::code_points(text).size() < 3 || is_one_of(text, generic_values)) return;
    std::wstring folded = platform::to_lower(text);
    if (std::ranges::find(seen_, folded) != seen_.end()) return;
    seen_.push_back(std::move(folded));
    values_.push_back({kind, platform::to_utf8(text)});
  }
  std::vector<privacy::Value> take() && { return std::move(values_); }

 private:
  std::vector<std::wstring> seen_;
  std::vector<privacy::Value> values_;
};

std::wstring_view account_name(std::wstring_view account) {
  const size_t slash = account.rfind(L'\\');
  return slash == std::wstring_view::npos ? account : account.substr(slash + 1);
}

std::wstring_view enumerator_of(std::wstring_view instance_id) {
  return instance_id.substr(0, instance_id.find(L'\\'));
}

// The serial number in a device's instance ID: its last component, unless Windows generated that
// for a device without a serial ("6&2a3b4c5d&0&1": generated IDs hold '&'). A USB storage
// device's ends in "&" and its logical unit ("...\4C5300012&0"), which is not part of the serial.
std::optional<std::wstring> serial_of(std::wstring_view instance_id) {
  const size_t slash = instance_id.rfind(L'\\');
  if (slash == std::wstring_view::npos || instance_id.find(L'\\') == slash) return std::nullopt;
  std::wstring_view serial = instance_id.substr(slash + 1);
  if (platform::to_upper(enumerator_of(instance_id)) == L"USBSTOR") {
    const size_t unit = serial.rfind(L'&');
    if (unit != std::wstring_view::npos && unit + 1 < serial.size() &&
        std::ranges::all_of(serial.substr(unit + 1), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      serial = serial.substr(0, unit);
  }
  if (serial.empty() || serial.find(L'&') != std::wstring_view::npos) return std::nullopt;
  return std::wstring(serial);
}

bool is_makers(const PresentDevice& device) {
  return platform::to_upper(device.instance_id + L'\n' + device.hardware_ids).find(maker_vendor) != std::wstring::npos;
}

void add_devices(std::span<const PresentDevice> devices, ValueSet& values) {
  // A storage device of the maker's is listed apart from its USB device and without its vendor
  // ID, but under the same serial: whatever has a maker device's serial is the maker's.
  std::vector<std::wstring> maker_serials;
  for (const auto& device : devices)
    if (const auto serial = serial_of(device.instance_id); serial && is_makers(device))
      maker_serials.push_back(platform::to_lower(*serial));
  for (const auto& device : devices) {
    const auto serial = serial_of(device.instance_id);
    if (is_makers(device) ||
        (serial && std::ranges::find(maker_serials, platform::to_lower(*serial)) != maker_serials.end()))
      continue;
    if (serial) values.add(Kind::identifier, *serial);
    if (!is_one_of(trimmed(device.friendly_name), generic_device_names))
      values.add(Kind::identifier, device.friendly_name);
  }
}

// The present devices of one enumerator, added to `devices` unless listed already.
void read_present_devices(const platform::DeviceSource& source, const std::wstring& enumerator,
                          std::vector<PresentDevice>& devices) {
  const auto list = source.present_devices(enumerator);
  if (!list) return;
  for (DWORD index = 0;; ++index) {
    const auto device = (*list)->device_at(index);
    if (!device) break;
    std::array<wchar_t, 260> id{};
    if (!(*list)->instance_id(*device, id)) continue;
    const std::wstring instance_id(id.data(), wcsnlen(id.data(), id.size()));
    // Its enumerator is its instance ID's first component: a list that answers for more than the
    // one asked (a test's) gives nothing twice and nothing of other enumerators.
    if (!is_one_of(enumerator_of(instance_id), device_enumerators) ||
        std::ranges::find(devices, instance_id, &PresentDevice::instance_id) != devices.end())
      continue;
    std::string name = read_device_property(**list, *device, SPDRP_FRIENDLYNAME);
    if (name == "Unknown") name.clear();  // what read_device_property says for none
    devices.push_back({instance_id, platform::to_utf16(name),
                       platform::to_utf16(read_device_property(**list, *device, SPDRP_HARDWAREID))});
  }
}

void add_if(std::vector<std::wstring>& into, std::optional<std::wstring> value) {
  if (value) into.push_back(std::move(*value));
}

// A DNS name as written, without the final dot of a fully qualified one.
std::wstring_view without_final_dot(std::wstring_view name) {
  name = trimmed(name);
  if (name.ends_with(L'.')) name.remove_suffix(1);
  return name;
}

std::wstring dns_form(std::wstring_view name) { return platform::to_lower(without_final_dot(name)); }

bool is_at_or_below(std::wstring_view name, std::wstring_view domain) {
  return name == domain ||
         (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == L'.');
}

}  // namespace

bool is_private_dns_suffix(std::wstring_view suffix, std::wstring_view machine_domain) {
  const std::wstring name = dns_form(suffix), domain = dns_form(machine_domain);
  if (name.empty()) return false;
  if (!domain.empty() && is_at_or_below(name, domain)) return true;
  return std::ranges::any_of(private_top_level_names, [&](std::wstring_view top) {
    return name.size() > top.size() && is_at_or_below(name, top);
  });
}

MachineFacts read_machine_facts(const HarvestInput& input) {
  MachineFacts facts;
  facts.accounts = input.accounts;
  for (const auto& account : input.accounts)
    add_if(facts.people, platform::local_account_full_name(account_name(account)));
  add_if(facts.people, platform::own_display_name());
  add_if(facts.people, platform::registered_owner());
  add_if(facts.hosts, platform::computer_name(ComputerNameNetBIOS));
  add_if(facts.hosts, platform::computer_name(ComputerNameDnsHostname));
  add_if(facts.hosts, platform::logon_server());
  facts.machine_domain = platform::computer_name(ComputerNameDnsDomain).value_or(L"");
  if (!facts.machine_domain.empty()) facts.domains.push_back(facts.machine_domain);
  add_if(facts.domains, platform::joined_domain_or_workgroup());
  facts.dns_suffixes = platform::dns_suffixes();
  add_if(facts.identifiers, platform::registered_organization());
  add_if(facts.identifiers, platform::product_id());
  add_if(facts.identifiers, platform::machine_guid());
  for (auto& network : platform::saved_wifi_networks()) facts.identifiers.push_back(std::move(network));
  const auto devices = input.devices ? input.devices : platform::setupapi_devices();
  for (const auto enumerator : device_enumerators)
    read_present_devices(*devices, std::wstring(enumerator), facts.devices);
  return facts;
}

std::vector<privacy::Value> choose_personal_values(const MachineFacts& facts) {
  ValueSet values;
  for (const auto& account : facts.accounts) values.add(Kind::user, account_name(account));
  for (const auto& person : facts.people) values.add(Kind::user, person);
  for (const auto& host : facts.hosts) {
    std::wstring_view name = trimmed(host);
    while (name.starts_with(L'\\')) name.remove_prefix(1);
    values.add(Kind::host, name);
  }
  for (const auto& domain : facts.domains) values.add(Kind::domain, without_final_dot(domain));
  for (const auto& suffix : facts.dns_suffixes)
    if (is_private_dns_suffix(suffix, facts.machine_domain)) values.add(Kind::domain, without_final_dot(suffix));
  for (const auto& identifier : facts.identifiers) values.add(Kind::identifier, identifier);
  add_devices(facts.devices, values);
  return std::move(values).take();
}

std::vector<privacy::Value> harvest_personal_values(const HarvestInput& input) {
  return choose_personal_values(read_machine_facts(input));
}

}  // namespace vkt
