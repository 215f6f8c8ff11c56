#pragma once
// What the machine says about itself and its people, one Windows call each, as the calls give
// it: names of the computer, its domain and its accounts, its registration, the DNS suffixes it
// searches, the Wi-Fi networks it remembers. Nothing here chooses what is personal (see
// collector/privacy_harvest.h); a value that cannot be had is simply none.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace vkt::platform {

// GetComputerNameExW: ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsDomain (the
// primary DNS suffix), ...; none when empty.
std::optional<std::wstring> computer_name(COMPUTER_NAME_FORMAT format);

// NetGetJoinInformation: the name of the domain or workgroup the machine has joined; none when
// it has joined neither.
std::optional<std::wstring> joined_domain_or_workgroup();

// NetUserGetInfo level 2 on this machine: the full name of a local account (name without the
// domain); none for an account of a domain, which this machine does not keep.
std::optional<std::wstring> local_account_full_name(std::wstring_view account);

// GetUserNameExW(NameDisplay): the display name of the user this thread runs as.
std::optional<std::wstring> own_display_name();

// The LOGONSERVER variable of this process, as Windows sets it ("\\DC01").
std::optional<std::wstring> logon_server();

// Every DNS suffix the machine uses: each adapter's own (GetAdaptersAddresses' DnsSuffix and
// its search list), then the machine's search lists (the TCP/IP parameters and the DNS client's
// policy, comma-separated), as written.
std::vector<std::wstring> dns_suffixes();

// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion: RegisteredOwner, RegisteredOrganization,
// ProductId; HKLM\SOFTWARE\Microsoft\Cryptography: MachineGuid. The machine's own view.
std::optional<std::wstring> registered_owner();
std::optional<std::wstring> registered_organization();
std::optional<std::wstring> product_id();
std::optional<std::wstring> machine_guid();

// The profile names of the Wi-Fi networks saved on every wireless interface (WlanOpenHandle,
// WlanEnumInterfaces, WlanGetProfileList); none without the WLAN service.
std::vector<std::wstring> saved_wifi_networks();

}  // namespace vkt::platform
