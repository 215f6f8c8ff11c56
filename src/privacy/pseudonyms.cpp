/*
 * Derives replacement text from a keyed hash, so the result depends only on key, kind and value.
 * make() normalizes the value, draws as many bytes as the kind's shape needs from keyed_bytes()
 * and formats them; make_fitted() cuts or pads that result to a length. Nothing is stored but the
 * key.
 */
#include "privacy/pseudonyms.h"

#include <algorithm>
#include <cstdint>


#include "privacy/addresses.h"
#include "privacy/text_units.h"

namespace vkt::privacy {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex_digits[b >> 4]);
    out.push_back(hex_digits[b & 15]);
  }
  return out;
}

// What the hash is taken over: the value as its kind compares it.
std::string normalized(Kind kind, std::string_view original) {
  // Different spellings of one address parse to the same bytes; text that does not parse falls
  // through to the lowercase form.
  if (kind == Kind::ipv6)
    if (auto address = parse_ipv6(original)) return {address->begin(), address->end()};
  // Separators drop out, so "AA-BB-0C" and "aa:bb:0c" both hash as "aabb0c".
  if (kind == Kind::mac || kind == Kind::duid) {
    std::string digits;
    for (char c : original)
      if (is_hex(static_cast<unsigned char>(c))) digits.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
    return digits;
  }
  return ascii_lowercase(original);
}

// Each hex digit of `original` replaced by one of the keyed bytes' digits, in the original's
// letter case; the separators stay.
std::string same_hex_shape(std::string_view original, std::string_view keyed) {
  const std::string digits = hex(keyed);
  bool upper = false;
  // A single capital A to F makes all the letters of the result capitals.
  for (char c : original) upper = upper || (c >= 'A' && c <= 'F');
  std::string out(original);
  std::size_t next = 0;
  for (char& c : out) {
    if (!is_hex(static_cast<unsigned char>(c))) continue;
    // `digits` is empty only when the original has no hex digit, and then this line is not
    // reached, so the modulo never divides by zero.
    c = digits[next++ % digits.size()];
    if (upper && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view prefix(Kind kind) {
  switch (kind) {
    case Kind::user: return "user-";
    case Kind::host: return "host-";
    case Kind::domain: return "domain-";
    case Kind::identifier: return "id-";
    default: return "word-";
  }
}

}  // namespace

// The message is the kind byte, the block number and the value, so equal text of two kinds hashes
// differently. Each block gives 32 bytes: a count of 40 takes two blocks and drops the last 24
// bytes.
std::string Pseudonyms::keyed_bytes(Kind kind, std::string_view value, std::size_t count) const {
  std::string out;
  std::string message(2, '\0');
  message[0] = static_cast<char>(kind);
  message += value;
  for (unsigned block = 0; out.size() < count; ++block) {
    message[1] = static_cast<char>(block);
    const auto mac = seal::hmac_sha256(
        key_, {reinterpret_cast<const unsigned char*>(message.data()), message.size()});
    out.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  }
  out.resize(count);
  return out;
}

std::string Pseudonyms::make(Kind kind, std::string_view original) const {
  const std::string value = normalized(kind, original);
  switch (kind) {
    case Kind::email: {
      std::string out = "user-";  // appended: GCC 12 warns wrongly about a concatenation here
      out += hex(keyed_bytes(kind, value, 3));
      out += "@example.invalid";
      return out;
    }
    case Kind::ipv4: {
      const auto b = keyed_bytes(kind, value, 3);
      const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
      return "198." + std::to_string(18 + (byte(0) & 1)) + "." + std::to_string(byte(1)) + "." + std::to_string(byte(2));
    }
    case Kind::ipv6: {
      // Twelve bytes make six groups, which with the two fixed ones fill the address's eight.
      const auto b = keyed_bytes(kind, value, 12);
      std::string out = "2001:db8";
      for (std::size_t i = 0; i < 12; i += 2) {
        // A group without its leading zeros, as addresses are written.
        std::string group = hex(b.substr(i, 2));
        // "00a3" loses two characters. For "0000" the search gives npos, and the limit of 3 leaves
        // a single "0".
        group.erase(0, std::min(group.find_first_not_of('0'), std::size_t{3}));
        out += ":" + group;
      }
      return out;
    }
    case Kind::mac:
    // Half the digit count, rounded up, gives every digit one of its own: 6 digits take 3 bytes.
    case Kind::duid: return same_hex_shape(original, keyed_bytes(kind, value, (value.size() + 1) / 2));
    case Kind::sid: {
      const auto b = keyed_bytes(kind, value, 12);
      std::string out;
      for (std::size_t i = 0; i < 12; i += 4) {
        std::uint32_t number = 0;
        for (std::size_t k = 0; k < 4; ++k) number = number << 8 | static_cast<unsigned char>(b[i + k]);
        if (i > 0) out += '-';
        out += std::to_string(number);
      }
      return out;
    }
    default: return std::string(prefix(kind)) + hex(keyed_bytes(kind, value, 3));
  }
}

std::string Pseudonyms::make_fitted(Kind kind, std::string_view original, std::size_t length) const {
  std::string out = make(kind, original);
  if (out.size() >= length) {
    out.resize(length);
    return out;
  }
  // The padding comes from hash blocks of their own (the length in the input), so that it does
  // not repeat the digits already shown.
  const std::string padding =
      hex(keyed_bytes(kind, std::to_string(length) + ":" + normalized(kind, original), (length - out.size() + 1) / 2));
  // An odd gap gets one digit too many, cut here: 11 characters fitted to 14 draw 2 bytes, 4
  // digits, and use 3.
  out += padding.substr(0, length - out.size());
  return out;
}

}  // namespace vkt::privacy
