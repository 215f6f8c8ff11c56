#pragma once
// Pseudonyms that keep a value's shape: an IPv4 address stays a dotted address (in 198.18.0.0/15,
// benchmarking, which the detectors leave alone), an IPv6 address stays one under 2001:db8::/32,
// a MAC address's device half and a DUID stay hex groups with their separators and letter case,
// a SID's domain part stays three numbers, an e-mail address becomes user-xxxxxx@example.invalid
// and a name kind-xxxxxx (user-81d0e4, host-3f9a2c). They come from HMAC-SHA-256 under the run's
// key, over the value as its kind compares it (letter case ignored, an IPv6 address by its
// bytes), so one value gets one pseudonym whatever its spelling or stream.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "privacy/kinds.h"
#include "seal/primitives.h"

namespace vkt::privacy {

inline constexpr std::size_t key_size = 32;

class Pseudonyms {
 public:
  explicit Pseudonyms(std::span<const unsigned char, key_size> key) : key_(key) {}

  // `original` is the UTF-8 text that is replaced.
  std::string make(Kind kind, std::string_view original) const;
  // The pseudonym cut or padded (with more of the keyed hash) to exactly `length` ASCII
  // characters, for text rewritten in place; one value and length always give the same.
  std::string make_fitted(Kind kind, std::string_view original, std::size_t length) const;

 private:
  // `count` keyed bytes for the value: HMAC blocks over (kind, block number, value).
  std::string keyed_bytes(Kind kind, std::string_view value, std::size_t count) const;

  seal::Key32 key_;
};

}  // namespace vkt::privacy
