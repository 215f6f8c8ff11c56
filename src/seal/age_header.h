#pragma once
// The seal's text header (age v1): the version line, one stanza per recipient ("-> " and its
// arguments, then its body in base64 at 64 columns, ending with a shorter line) and the line
// "--- " with the MAC of everything before that space. The parser takes hostile input: every
// line is checked against the format, nothing is read past the given bytes, and the header's
// size is bounded by the caller's buffer.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vkt::seal {

inline constexpr std::string_view version_line = "age-encryption.org/v1\n";
inline constexpr std::string_view any_version = "age-encryption.org/";

struct Stanza {
  std::vector<std::string> arguments;  // at least one: the type first
  std::vector<unsigned char> body;
};

// Everything up to and including "---": the bytes the MAC covers.
std::string header_before_mac(std::span<const Stanza> stanzas);
// The whole header, with its line end: the payload follows it.
std::string finish_header(std::string before_mac, std::span<const unsigned char, 32> mac);

struct ParsedHeader {
  std::vector<Stanza> stanzas;
  std::array<unsigned char, 32> mac{};
  size_t mac_covers = 0;  // the length of the bytes the MAC is over
  size_t length = 0;      // the payload starts here
};

// Why a header could not be read: `cut` when the bytes end inside it (more may help).
struct HeaderFault {
  std::string text;
  bool cut = false;
};

std::expected<ParsedHeader, HeaderFault> parse_header(std::span<const unsigned char> bytes);

}  // namespace vkt::seal
