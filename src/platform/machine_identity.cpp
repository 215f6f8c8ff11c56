// Implements: GetComputerNameExW, NetGetJoinInformation and NetUserGetInfo (netapi32, buffers
// freed with NetApiBufferFree), GetUserNameExW (secur32), GetAdaptersAddresses (iphlpapi), the
// WLAN API's profile lists (wlanapi, freed with WlanFreeMemory), registry values read through
// RegistryKey in the machine's own view.
#include <winsock2.h>

#include <ws2tcpip.h>

#include "platform/machine_identity.h"

#include <iphlpapi.h>
#include <lm.h>
#include <wlanapi.h>
#define SECURITY_WIN32
#include <security.h>

#include <algorithm>
#include <cwctype>

#include "platform/environment.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::platform {
namespace {

template <class T>
void free_net_buffer(T* buffer) {
  NetApiBufferFree(buffer);
}
template <class T>
using unique_net_buffer = unique_any<T*, free_net_buffer<T>>;

template <class T>
void free_wlan_memory(T* memory) {
  WlanFreeMemory(memory);
}
template <class T>
using unique_wlan_memory = unique_any<T*, free_wlan_memory<T>>;

void close_wlan(HANDLE client) { WlanCloseHandle(client, nullptr); }
using unique_wlan_client = unique_any<HANDLE, close_wlan>;

std::optional<std::wstring> non_empty(std::wstring text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// A name from a call that, given no room, says the room it needs (its NUL counted), and then
// fills that room and says the name's length.
template <class Fill>
std::optional<std::wstring> sized_name(Fill fill) {
  ULONG size = 0;
  fill(nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!fill(name.data(), &size)) return std::nullopt;
  name.resize(size);
  return non_empty(std::move(name));
}

std::optional<std::wstring> machine_value(std::wstring_view key, std::wstring_view name) {
  const auto opened = RegistryKey::open(HKEY_LOCAL_MACHINE, key);
  if (!opened) return std::nullopt;
  const auto text = opened->read_string(name);
  if (!text) return std::nullopt;
  return non_empty(to_utf16(*text));
}

constexpr std::wstring_view current_version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A search list as the registry keeps it: suffixes between commas (or spaces).
void add_search_list(std::wstring_view key, std::vector<std::wstring>& into) {
  const auto list = machine_value(key, L"SearchList");
  if (!list) return;
  std::wstring suffix;
  for (const wchar_t c : *list + L',') {
    if (c != L',' && !std::iswspace(c)) {
      suffix += c;
    } else if (!suffix.empty()) {
      into.push_back(std::move(suffix));
      suffix.clear();
    }
  }
}

// GetAdaptersAddresses' list, for any address family; none when it cannot be had.
std::optional<std::vector<unsigned char>> adapter_addresses() {
  constexpr ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                          GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 16 * 1024;
  // The list can grow between the call that sizes it and the next: a few tries.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<unsigned char> buffer(size);
    const ULONG status =
        GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (status == ERROR_SUCCESS) return buffer;
    if (status != ERROR_BUFFER_OVERFLOW) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::wstring> computer_name(COMPUTER_NAME_FORMAT format) {
  return sized_name([&](wchar_t* buffer, ULONG* size) { return GetComputerNameExW(format, buffer, size) != FALSE; });
}

std::optional<std::wstring> joined_domain_or_workgroup() {
  unique_net_buffer<wchar_t> name;
  NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
  if (NetGetJoinInformation(nullptr, name.put(), &status) != NERR_Success) return std::nullopt;
  if ((status != NetSetupDomainName && status != NetSetupWorkgroupName) || !name) return std::nullopt;
  return non_empty(name.get());
}

std::optional<std::wstring> local_account_full_name(std::wstring_view account) {
  const std::wstring name(account);
  unique_net_buffer<BYTE> info;
  if (NetUserGetInfo(nullptr, name.c_str(), 2, info.put()) != NERR_Success || !info) return std::nullopt;
  const auto* user = reinterpret_cast<const USER_INFO_2*>(info.get());
  if (!user->usri2_full_name) return std::nullopt;
  return non_empty(user->usri2_full_name);
}

std::optional<std::wstring> own_display_name() {
  return sized_name([](wchar_t* buffer, ULONG* size) { return GetUserNameExW(NameDisplay, buffer, size) != FALSE; });
}

std::optional<std::wstring> logon_server() {
  const auto server = env_var_if_valid("LOGONSERVER");
  if (!server) return std::nullopt;
  return non_empty(to_utf16(*server));
}

std::vector<std::wstring> dns_suffixes() {
  std::vector<std::wstring> suffixes;
  if (const auto buffer = adapter_addresses()) {
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer->data()); adapter;
         adapter = adapter->Next) {
      if (adapter->DnsSuffix && *adapter->DnsSuffix) suffixes.emplace_back(adapter->DnsSuffix);
      for (auto* listed = adapter->FirstDnsSuffix; listed; listed = listed->Next)
        if (*listed->String) suffixes.emplace_back(listed->String);
    }
  }
  add_search_list(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", suffixes);
  add_search_list(L"SOFTWARE\\Policies\\Microsoft\\Windows NT\\DNSClient", suffixes);
  return suffixes;
}

std::optional<std::wstring> registered_owner() { return machine_value(current_version, L"RegisteredOwner"); }
std::optional<std::wstring> registered_organization() {
  return machine_value(current_version, L"RegisteredOrganization");
}
std::optional<std::wstring> product_id() { return machine_value(current_version, L"ProductId"); }
std::optional<std::wstring> machine_guid() {
  return machine_value(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
}

std::vector<std::wstring> saved_wifi_networks() {
  std::vector<std::wstring> names;
  DWORD version = 0;
  unique_wlan_client client;
  // Version 2: the API of Vista and later. Without the WLAN service (no wireless hardware, a
  // server) the call fails, and there are no networks.
  if (WlanOpenHandle(2, nullptr, &version, client.put()) != ERROR_SUCCESS) return names;
  unique_wlan_memory<WLAN_INTERFACE_INFO_LIST> interfaces;
  if (WlanEnumInterfaces(client.get(), nullptr, interfaces.put()) != ERROR_SUCCESS || !interfaces) return names;
  for (DWORD i = 0; i < interfaces->dwNumberOfItems; ++i) {
    unique_wlan_memory<WLAN_PROFILE_INFO_LIST> profiles;
    if (WlanGetProfileList(client.get(), &interfaces->InterfaceInfo[i].InterfaceGuid, nullptr, profiles.put()) !=
            ERROR_SUCCESS ||
        !profiles)
      continue;
    for (DWORD p = 0; p < profiles->dwNumberOfItems; ++p)
      if (*profiles->ProfileInfo[p].strProfileName) names.emplace_back(profiles->ProfileInfo[p].strProfileName);
  }
  return names;
}

}  // namespace vkt::platform
