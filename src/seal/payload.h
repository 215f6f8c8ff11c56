#pragma once
// The seal's payload: after the header, a 16-byte nonce, then the plain bytes in chunks of
// 64 KiB, each sealed with ChaCha20-Poly1305 under the payload key and the nonce "chunk index
// (11 bytes, big-endian) || 1 for the last chunk, else 0". Only the last chunk may be shorter,
// and only an empty payload has an empty (last) chunk. So chunk i lies at a place known from i,
// and a file cut at a chunk's end is told by its last chunk not carrying the mark.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "seal/primitives.h"
#include "seal/x25519_stanza.h"

namespace vkt::seal {

inline constexpr size_t chunk_size = 64 * 1024;
inline constexpr size_t sealed_chunk_size = chunk_size + aead_tag_size;
inline constexpr size_t payload_nonce_size = 16;
using PayloadNonce = std::array<unsigned char, payload_nonce_size>;

Nonce12 chunk_nonce(std::uint64_t index, bool last);
Key32 payload_key(const FileKey& file_key, const PayloadNonce& nonce);
std::array<unsigned char, 32> header_mac(const FileKey& file_key, std::string_view before_mac);

// The chunks of a payload of `sealed` bytes after its nonce.
struct PayloadLayout {
  std::uint64_t chunks = 0;
  size_t last_sealed = 0;  // the last chunk's sealed size
  std::uint64_t plain_size = 0;

  std::uint64_t offset_of(std::uint64_t chunk) const { return chunk * sealed_chunk_size; }
  size_t sealed_size_of(std::uint64_t chunk) const { return chunk + 1 == chunks ? last_sealed : sealed_chunk_size; }
};

// An error when no payload of chunks has that size: nothing after the nonce, or a last chunk
// shorter than its tag (the file ends inside it), or an empty last chunk after others.
Result<PayloadLayout> payload_layout(std::uint64_t sealed);

}  // namespace vkt::seal
