#pragma once
// Reads a sealed file's plain bytes at any offset, a chunk at a time: chunk i lies at a place
// known from i, so a reader that jumps about (a ZIP reader: the end first, then each entry)
// needs neither the whole file in memory nor a plain copy on disk. Opening unwraps the file key
// with one of the identities, checks the header's MAC, and checks that the last chunk opens
// as the last, so a file cut at a chunk's end is told apart. `verify` opens every chunk once;
// its error names the first that does not.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.h"
#include "seal/age_keys.h"
#include "seal/payload.h"

namespace vkt::seal {

// The exact texts the support staff see for a sealed package they cannot open.
inline constexpr std::string_view no_identity_text = "sealed for the support staff's key; give --identity FILE";
inline constexpr std::string_view no_matching_key_text = "none of the given keys opens it";
// The start of the error for a seal of a kind this reader does not open (age's text armor, a
// passphrase, a post-quantum key): no damage, and said apart from it.
inline constexpr std::string_view unsupported_seal = "not supported: ";

// Whether the bytes begin like a sealed file (of any version of the format, or in age's text
// armor); this many first bytes tell.
inline constexpr size_t sealed_sniff_size = 64;
bool looks_sealed(std::span<const unsigned char> first_bytes);

class SealedReader {
 public:
  // Fills `into` from `offset` on; fewer bytes only at the end of the file.
  using ReadAt = std::move_only_function<Result<size_t>(std::uint64_t offset, std::span<unsigned char> into)>;
  // The header is read up to this size; a longer one is refused.
  static constexpr size_t max_header_size = 1 << 20;

  static Result<SealedReader> open(ReadAt read, std::uint64_t size, std::span<const Identity> identities);

  std::uint64_t size() const { return layout_.plain_size; }
  size_t stanzas() const { return stanzas_; }
  std::uint64_t chunks() const { return layout_.chunks; }
  Result<size_t> read_at(std::uint64_t offset, std::span<unsigned char> into);
  Result<void> verify();

 private:
  SealedReader(ReadAt read, const Key32& key, std::uint64_t payload_start, PayloadLayout layout, size_t stanzas);
  // Opens chunk `index` into `plain_`; an error names it.
  Result<void> open_chunk(std::uint64_t index);
  Result<bool> try_open(std::uint64_t index, bool last);

  ReadAt read_;
  Key32 key_;
  std::uint64_t payload_start_ = 0;  // the first chunk's offset in the file
  PayloadLayout layout_;
  size_t stanzas_ = 0;
  std::vector<unsigned char> sealed_, plain_;
  std::optional<std::uint64_t> cached_;  // the chunk `plain_` holds
};

}  // namespace vkt::seal
