#pragma once
// What is personal on this machine, gathered before anything is packed, so that the masking
// replaces it wherever it appears in the package: the names of the people and their accounts,
// of the computer, its domain and its private networks, the machine's registration and
// identifiers, the Wi-Fi networks it remembers, and the names and serial numbers of the USB and
// Bluetooth devices attached to it, except the maker's own devices, whose serials support needs.
// Reading (read_machine_facts) and choosing (choose_personal_values) are apart, so the choice
// can be tried with chosen facts.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"
#include "privacy/masker.h"

namespace vkt {

struct HarvestInput {
  std::vector<std::wstring> accounts;  // "DOMAIN\name" or "name": the program's user and the user at the machine
  std::shared_ptr<const platform::DeviceSource> devices;  // null: the machine's (platform::setupapi_devices())
};

// A present device of the USB, Bluetooth or USB storage enumerator, as read.
struct PresentDevice {
  std::wstring instance_id;
  std::wstring friendly_name;  // empty when it has none
  std::wstring hardware_ids;   // all of them, in one text
};

// What the machine says, before anything is chosen from it.
struct MachineFacts {
  std::vector<std::wstring> accounts;      // as given
  std::vector<std::wstring> people;        // display names, the registered owner
  std::vector<std::wstring> hosts;         // the computer's names, the logon server ("\\DC01")
  std::vector<std::wstring> domains;       // the primary DNS suffix, the domain or workgroup joined
  std::wstring machine_domain;             // the primary DNS suffix
  std::vector<std::wstring> dns_suffixes;  // of the adapters and the search lists, public ones too
  std::vector<std::wstring> identifiers;   // organisation, product ID, MachineGuid, Wi-Fi networks
  std::vector<PresentDevice> devices;
};

MachineFacts read_machine_facts(const HarvestInput& input);

// The values to mask, each once whatever its letter case, none shorter than 3 characters, none
// that is the same on every machine (the "WORKGROUP" workgroup, the "SYSTEM" account, a generic
// device name): account names (the part after '\'), display names and the owner as Kind::user;
// the computer's names and the logon server (without its backslashes) as Kind::host; the domain,
// workgroup and private DNS suffixes as Kind::domain; the rest, and the friendly names and serial
// numbers of devices that are not the maker's (vendor 0x5A17), as Kind::identifier. Short and
// common names ("admin", "root") are kept: the masker masks them only where they stand as names.
std::vector<privacy::Value> choose_personal_values(const MachineFacts& facts);

// choose_personal_values(read_machine_facts(input)).
std::vector<privacy::Value> harvest_personal_values(const HarvestInput& input);

// Whether a DNS suffix names someone's own network rather than a public domain: it is the
// machine's domain or lies below it, or it ends in a top-level name reserved or customary for
// private networks (local, lan, home, corp, internal, intranet, localdomain, home.arpa) with a
// name of its own before that. A private top-level name alone ("lan", "home.arpa") is the same
// on every such network and names no one. Letter case and a final dot do not count.
bool is_private_dns_suffix(std::wstring_view suffix, std::wstring_view machine_domain);

}  // namespace vkt
