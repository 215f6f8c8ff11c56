#pragma once
// Network addresses as values: parsing their text and telling which ones name a machine on the
// internet, and so are masked. The private, link-local, loopback, documentation, benchmarking
// (where the pseudonyms live), multicast and reserved ranges stay: a network fault is read from
// them and they point at nobody.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vkt::privacy {

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

// Dotted decimal, four numbers of 1 to 3 digits up to 255, no leading zero.
std::optional<Ipv4> parse_ipv4(std::string_view text);
// RFC 4291 text: groups of 1 to 4 hex digits, at most one "::", an IPv4 tail allowed.
std::optional<Ipv6> parse_ipv6(std::string_view text);

bool is_public(const Ipv4& address);
// Global unicast (2000::/3) outside 2001:db8::/32, or an IPv4-mapped public address.
bool is_public(const Ipv6& address);

}  // namespace vkt::privacy
