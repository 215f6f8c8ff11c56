/*
 * Encodes and decodes Bech32 text. Encoding regroups bytes into five-bit groups, computes six
 * checksum groups over prefix and data, and writes them all through charset. Decoding runs the
 * other way: it checks the case, splits the text, maps characters to groups, verifies the checksum
 * and only then drops its groups and rebuilds the bytes. Both directions feed the checksum through
 * checked_values, so they agree on its input.
 */
#include "seal/bech32.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vkt::seal {
namespace {

constexpr std::string_view charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::array<std::uint32_t, 5> generator{0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
constexpr size_t checksum_length = 6;

// The state is 30 bits, six groups of five. Each step shifts the top group out, and its bits
// choose which generator words are mixed back in. Values must be below 32 to stay within the
// lowest group.
std::uint32_t polymod(std::span<const unsigned char> values) {
  std::uint32_t check = 1;
  for (const unsigned char value : values) {
    const std::uint32_t top = check >> 25;
    check = ((check & 0x1ffffff) << 5) ^ value;
    for (size_t i = 0; i < generator.size(); ++i)
      if ((top >> i) & 1) check ^= generator[i];
  }
  return check;
}

// The prefix's high bits, a zero, its low bits, then the five-bit groups.
std::vector<unsigned char> checked_values(std::string_view prefix, std::span<const unsigned char> groups) {
  std::vector<unsigned char> values;
  // Leaves room for the six zeros that encode_bech32 adds.
  values.reserve(prefix.size() * 2 + 1 + groups.size() + checksum_length);
  for (const char c : prefix) values.push_back(static_cast<unsigned char>(c) >> 5);
  values.push_back(0);
  for (const char c : prefix) values.push_back(static_cast<unsigned char>(c) & 31);
  values.insert(values.end(), groups.begin(), groups.end());
  return values;
}

// Regroups bits; with `pad` a last partial group is filled with zeros, without it leftover bits
// must be fewer than a group and zero.
std::optional<std::vector<unsigned char>> regroup(std::span<const unsigned char> in, int from, int to, bool pad) {
  std::vector<unsigned char> out;
  std::uint32_t bits = 0;
  int count = 0;
  const std::uint32_t mask = (1u << to) - 1;
  for (const unsigned char value : in) {
    bits = (bits << from) | value;
    count += from;
    while (count >= to) {
      count -= to;
      out.push_back(static_cast<unsigned char>((bits >> count) & mask));
    }
  }
  // A 32-byte key is 256 bits: 51 groups and one bit, which padding turns into a 52nd group. Back
  // again, 52 groups are 260 bits: 32 bytes and four leftover bits that must be zero.
  if (pad) {
    if (count > 0) out.push_back(static_cast<unsigned char>((bits << (to - count)) & mask));
  } else if (count >= from || ((bits << (to - count)) & mask) != 0) {
    return std::nullopt;
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// With padding on, regroup has no failing path, so its result is used directly. The prefix enters
// the checksum as given, while decode_bech32 checks it in lower case, so pass it in lower case.
std::string encode_bech32(std::string_view prefix, std::span<const unsigned char> data) {
  const auto groups = *regroup(data, 8, 5, true);
  auto values = checked_values(prefix, groups);
  // The zeros hold the checksum's place. Putting the result, xor 1, there makes polymod of the
  // whole equal 1, which is what decode_bech32 tests.
  values.resize(values.size() + checksum_length, 0);
  const std::uint32_t check = polymod(values) ^ 1;
  std::string out(prefix);
  out += '1';
  for (const unsigned char group : groups) out += charset[group];
  for (size_t i = 0; i < checksum_length; ++i) out += charset[(check >> (5 * (checksum_length - 1 - i))) & 31];
  return out;
}

std::optional<Bech32> decode_bech32(std::string_view text) {
  const bool has_lower = std::ranges::any_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
  const bool has_upper = std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
  if (has_lower && has_upper) return std::nullopt;
  // The last '1' separates, since charset has no '1' but a prefix may contain one.
  const size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0 || text.size() - separator - 1 < checksum_length)
    return std::nullopt;
  Bech32 decoded;
  for (const char c : text.substr(0, separator)) {
    if (c < 33 || c > 126) return std::nullopt;
    decoded.prefix += lower(c);
  }
  std::vector<unsigned char> groups;
  for (const char c : text.substr(separator + 1)) {
    const size_t value = charset.find(lower(c));
    if (value == std::string_view::npos) return std::nullopt;
    groups.push_back(static_cast<unsigned char>(value));
  }
  if (polymod(checked_values(decoded.prefix, groups)) != 1) return std::nullopt;
  // Safe from going below zero because at least six characters were required after the separator.
  groups.resize(groups.size() - checksum_length);
  auto data = regroup(groups, 5, 8, false);
  if (!data) return std::nullopt;
  decoded.data = std::move(*data);
  return decoded;
}

}  // namespace vkt::seal
