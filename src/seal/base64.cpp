/*
 * Converts between bytes and unpadded base64 by passing bits through a 32-bit accumulator, of
 * which only the low count bits are still to be used.
 */
#include "seal/base64.h"

#include <array>
#include <cstdint>

namespace vkt::seal {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time; -1 marks a byte outside the alphabet, so lookup and validity test are one
// step.
constexpr std::array<std::int8_t, 256> decoding_table = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

}  // namespace

bool is_base64_character(char c) { return decoding_table[static_cast<unsigned char>(c)] >= 0; }

std::string encode_base64(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const unsigned char byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3f];
    }
  }
  // Leftover bits are filled up with zeros on the right: the single byte 0xFF gives "/" and then
  // 11 followed by four zeros, which is 48 or "w".
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3f];
  return out;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;  // no whole byte in the last character
  std::vector<unsigned char> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = decoding_table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>(bits >> count));
    }
  }
  // The filler bits must be zero: "/w" decodes to 0xFF, while "/x" ends in 0001 and is refused.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;  // another text of the same bytes
  return out;
}

}  // namespace vkt::seal
