#pragma once
// What a masked span was: the kind of a harvested value or added word, or what a detector found.
// The kind picks the pseudonym's shape and is what the counts are kept by.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vkt::privacy {

enum class Kind : std::uint8_t {
  // Given by the caller.
  user,        // account, display and owner names
  host,        // host names
  domain,      // the domain or workgroup
  identifier,  // MachineGuid, Product ID, serials, Wi-Fi and device names, organisation
  word,        // words the maker or the user added
  // Found by the detectors.
  email,
  ipv4,
  ipv6,
  mac,
  duid,
  sid,
};
inline constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::sid) + 1;

// One counter for each kind, indexed by the kind.
using KindCounts = std::array<std::uint64_t, kind_count>;

constexpr std::string_view kind_name(Kind kind) {
  constexpr std::array<std::string_view, kind_count> names = {
      "user", "host", "domain", "identifier", "word", "email", "ipv4", "ipv6", "mac", "duid", "sid"};
  return names[static_cast<std::size_t>(kind)];
}

}  // namespace vkt::privacy
