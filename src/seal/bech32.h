#pragma once
// Bech32 (BIP 173) as the age keys use it: any length, the checksum over the lower-case text, a
// text all upper case or all lower case. The data is bytes, regrouped from five-bit groups
// whose padding must be zero.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::seal {

struct Bech32 {
  std::string prefix;  // the human-readable part, lower case
  std::vector<unsigned char> data;
};

std::string encode_bech32(std::string_view prefix, std::span<const unsigned char> data);
std::optional<Bech32> decode_bech32(std::string_view text);

}  // namespace vkt::seal
