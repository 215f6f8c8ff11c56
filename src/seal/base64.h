#pragma once
// Standard base64 without "=" padding, as the seal's header writes it. Decoding takes only the
// canonical form: no padding, no other character, unused low bits zero, so one value has
// exactly one text and a changed header cannot read as the same.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::seal {

std::string encode_base64(std::span<const unsigned char> bytes);
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);
bool is_base64_character(char c);

}  // namespace vkt::seal
