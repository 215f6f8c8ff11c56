/*
 * Derives the payload's key and chunk nonces and the header's MAC from the file key, and works out
 * the chunk layout from the sealed size alone, without reading a chunk.
 */
#include "seal/payload.h"

namespace vkt::seal {

Nonce12 chunk_nonce(std::uint64_t index, bool last) {
  Nonce12 nonce{};
  // Big-endian, ending at byte 10: index 258 sets byte 9 to 1 and byte 10 to 2. Bytes 0 to 2 stay
  // zero.
  for (size_t i = 0; i < 8; ++i) nonce[10 - i] = static_cast<unsigned char>(index >> (8 * i));
  nonce[11] = last ? 1 : 0;
  return nonce;
}

Key32 payload_key(const FileKey& file_key, const PayloadNonce& nonce) {
  return hkdf_sha256(file_key.span(), nonce, "payload");
}

std::array<unsigned char, 32> header_mac(const FileKey& file_key, std::string_view before_mac) {
  const Key32 key = hkdf_sha256(file_key.span(), {}, "header");
  return hmac_sha256(key, {reinterpret_cast<const unsigned char*>(before_mac.data()), before_mac.size()});
}

Result<PayloadLayout> payload_layout(std::uint64_t sealed) {
  if (sealed == 0) return fail("the seal is cut: it ends before its first chunk");
  PayloadLayout layout;
  // Rounds up: 100000 sealed bytes are 2 chunks, the last of 34448 bytes, which leaves 65536 +
  // 34432 = 99968 plain bytes.
  layout.chunks = (sealed + sealed_chunk_size - 1) / sealed_chunk_size;
  layout.last_sealed = static_cast<size_t>(sealed - (layout.chunks - 1) * sealed_chunk_size);
  if (layout.last_sealed < aead_tag_size)
    return fail("the seal is cut: it ends inside chunk " + std::to_string(layout.chunks));
  if (layout.last_sealed == aead_tag_size && layout.chunks > 1)
    return fail("the seal is damaged: its last chunk (chunk " + std::to_string(layout.chunks) + ") is empty");
  layout.plain_size = (layout.chunks - 1) * chunk_size + (layout.last_sealed - aead_tag_size);
  return layout;
}

}  // namespace vkt::seal
