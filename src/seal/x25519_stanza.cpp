/*
 * Encrypts a file key under a key that both sides can derive: the sender from a fresh ephemeral
 * secret and the recipient's public key, the holder from the identity's secret and the share in
 * the stanza. Both directions go through `wrap_key`, so the inputs given to it must agree on both
 * sides.
 */
#include "seal/x25519_stanza.h"

#include <algorithm>

#include "seal/base64.h"

namespace vkt::seal {
namespace {

constexpr std::string_view stanza_type = "X25519";
constexpr std::string_view wrap_info = "age-encryption.org/v1/X25519";
// A constant nonce suffices because each wrap key comes from a fresh ephemeral secret and encrypts
// one file key.
constexpr Nonce12 zero_nonce{};

Key32 wrap_key(const Key32& shared, const PublicKey& share, const PublicKey& recipient) {
  // The salt is the share, then the recipient's key, 32 bytes each; swapping them gives another
  // key.
  std::array<unsigned char, 64> salt{};
  std::ranges::copy(share, salt.begin());
  std::ranges::copy(recipient, salt.begin() + 32);
  return hkdf_sha256(shared.span(), salt, wrap_info);
}

}  // namespace

Result<Stanza> wrap_for_recipient(const FileKey& file_key, const Recipient& recipient) {
  Key32 ephemeral;
  random_bytes(ephemeral.span());
  const PublicKey share = x25519_base(ephemeral);
  // Only the recipient decides: with a key of low order every ephemeral secret gives all zeros.
  Key32 shared;
  if (!x25519(ephemeral, recipient.key, shared))
    return fail("cannot seal for " + recipient_text(recipient) + ": it is a point of low order, no age public key");
  const Key32 key = wrap_key(shared, share, recipient.key);
  Stanza stanza{{std::string(stanza_type), encode_base64(share)}, std::vector<unsigned char>(file_key.size() + aead_tag_size)};
  aead_seal(key, zero_nonce, file_key.span(), stanza.body.data());
  return stanza;
}

Result<std::optional<FileKey>> unwrap_with_identity(const Stanza& stanza, const Identity& identity) {
  // The first argument is the type, so the list must not be empty.
  if (stanza.arguments.front() != stanza_type) return std::nullopt;
  if (stanza.arguments.size() != 2) return fail("an X25519 stanza has " + std::to_string(stanza.arguments.size() - 1) + " arguments, not 1");
  const auto share_bytes = decode_base64(stanza.arguments[1]);
  if (!share_bytes || share_bytes->size() != 32) return fail("an X25519 stanza's share is no 32-byte value");
  // Checked before any decryption: the format's defence against partitioning oracles.
  if (stanza.body.size() != FileKey::size() + aead_tag_size) return fail("an X25519 stanza's body is not 32 bytes");
  PublicKey share;
  std::ranges::copy(*share_bytes, share.begin());
  Key32 shared;
  if (!x25519(identity.secret, share, shared)) return fail("an X25519 stanza's share is of low order");
  const Key32 key = wrap_key(shared, share, identity.recipient);
  FileKey file_key;
  // No error: a stanza made for another recipient of the same file fails its tag here too.
  if (!aead_open(key, zero_nonce, stanza.body, file_key.data())) return std::nullopt;
  return file_key;
}

}  // namespace vkt::seal
