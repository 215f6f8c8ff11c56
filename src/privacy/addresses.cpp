/*
 * Turns address text into bytes in network order and sorts the results into public and not public.
 * Both parsers accept only text that is an address from end to end, and they return nullopt
 * otherwise. The IPv6 side leans on the IPv4 side twice: for a dotted tail while parsing, and for
 * mapped addresses when classifying.
 */
#include "privacy/addresses.h"

#include <vector>

#include "privacy/text_units.h"

namespace vkt::privacy {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 address{};
  std::size_t part = 0, i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    // Reading stops after four digits, enough to see that a number is too long without letting the
    // value overflow.
    while (i < text.size() && is_digit(static_cast<unsigned char>(text[i])) && i - start < 4)
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    const std::size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address[part++] = static_cast<std::uint8_t>(value);
    if (part == 4) return i == text.size() ? std::optional(address) : std::nullopt;
    if (i == text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
}

std::optional<Ipv6> parse_ipv6(std::string_view text) {
  std::vector<std::uint16_t> head, tail;  // the groups before and after "::"
  bool compressed = false;
  std::size_t i = 0;
  if (text.starts_with("::")) {
    compressed = true;
    i = 2;
  }
  std::optional<Ipv4> embedded;
  while (i < text.size()) {
    // Groups after "::" are kept apart, because their place is known only once all of them are
    // counted.
    auto& groups = compressed ? tail : head;
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && is_hex(static_cast<unsigned char>(text[i])) && i - start < 5) {
      const char c = static_cast<char>(ascii_lower(static_cast<unsigned char>(text[i++])));
      value = value * 16 + static_cast<unsigned>(is_digit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
    }
    if (i < text.size() && text[i] == '.') {  // the IPv4 tail, the last thing there is
      // The loop above has already taken the first IPv4 number as hex, so parsing starts again at
      // the group's beginning and covers all the remaining text.
      embedded = parse_ipv4(text.substr(start));
      if (!embedded) return std::nullopt;
      break;
    }
    if (i == start || i - start > 4) return std::nullopt;
    groups.push_back(static_cast<std::uint16_t>(value));
    if (i == text.size()) break;
    if (text[i] != ':') return std::nullopt;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;  // a lone ':' at the end
    }
  }
  const std::size_t groups = head.size() + tail.size() + (embedded ? 2 : 0);
  // A "::" has to stand for at least one group, so no more than 7 may be written out; without it
  // all 8 are needed.
  if (compressed ? groups > 7 : groups != 8) return std::nullopt;
  Ipv6 address{};
  std::size_t at = 0;
  for (std::uint16_t g : head) {
    address[at++] = static_cast<std::uint8_t>(g >> 8);
    address[at++] = static_cast<std::uint8_t>(g);
  }
  // The tail is aligned to the end and the gap stays zero. For "2001:db8::1" the head fills bytes
  // 0 to 3 and the tail starts at 16 - 2 = 14.
  at = 16 - 2 * tail.size() - (embedded ? 4 : 0);
  for (std::uint16_t g : tail) {
    address[at++] = static_cast<std::uint8_t>(g >> 8);
    address[at++] = static_cast<std::uint8_t>(g);
  }
  if (embedded)
    for (std::uint8_t b : *embedded) address[at++] = b;
  return address;
}

bool is_public(const Ipv4& a) {
  const auto in = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, int prefix) {
    const std::uint32_t value = static_cast<std::uint32_t>(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3];
    const std::uint32_t net = static_cast<std::uint32_t>(b0) << 24 | b1 << 16 | b2 << 8;
    const std::uint32_t mask = prefix == 0 ? 0 : 0xFFFF'FFFFu << (32 - prefix);
    return (value & mask) == net;
  };
  return !(in(0, 0, 0, 8)             // "this network", 0.0.0.0 among it
           || in(10, 0, 0, 8)         // private
           || in(127, 0, 0, 8)        // loopback
           || in(169, 254, 0, 16)     // link-local
           || in(172, 16, 0, 12)      // private
           || in(192, 0, 2, 24)       // documentation
           || in(192, 168, 0, 16)     // private
           || in(198, 18, 0, 15)      // benchmarking: the pseudonyms
           || in(198, 51, 100, 24)    // documentation
           || in(203, 0, 113, 24)     // documentation
           || in(224, 0, 0, 4)        // multicast
           || in(240, 0, 0, 4));      // reserved, the broadcast and the netmasks among it
}

bool is_public(const Ipv6& a) {
  static constexpr std::uint8_t mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // Mapped addresses have to be handled first: they begin with a zero byte, so the global unicast
  // test below would refuse them all.
  if (std::equal(a.begin(), a.begin() + 12, mapped_prefix)) return is_public(Ipv4{a[12], a[13], a[14], a[15]});
  if ((a[0] & 0xE0) != 0x20) return false;  // outside global unicast
  return !(a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8);  // documentation
}

}  // namespace vkt::privacy
