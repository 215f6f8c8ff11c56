#include "seal/primitives.h"

#include <sodium.h>

#include <algorithm>

namespace vkt::seal {

void wipe(std::span<unsigned char> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

Result<void> start_sodium() {
  if (sodium_init() < 0) return fail("the cryptography library could not start");
  return {};
}

void random_bytes(std::span<unsigned char> into) { randombytes_buf(into.data(), into.size()); }

PublicKey x25519_base(const Key32& secret) {
  PublicKey point{};
  crypto_scalarmult_curve25519_base(point.data(), secret.data());
  return point;
}

bool x25519(const Key32& secret, const PublicKey& point, Key32& shared) {
  return crypto_scalarmult_curve25519(shared.data(), secret.data(), point.data()) == 0;
}

bool is_low_order(const PublicKey& point) {
  // Any secret serves: the exchange clears a point's low-order part and nothing else.
  Key32 secret;
  std::ranges::fill(secret.span(), static_cast<unsigned char>(0x5a));
  Key32 shared;
  return !x25519(secret, point, shared);
}

namespace {

void hmac(std::span<const unsigned char> key, std::span<const std::span<const unsigned char>> parts, unsigned char* out) {
  crypto_auth_hmacsha256_state state;
  // libsodium takes no null pointer even for no bytes: an empty key (HKDF's empty salt, which
  // HMAC pads to zeros as RFC 5869 asks) is given as a real address, an empty part not at all.
  static constexpr unsigned char no_key = 0;
  crypto_auth_hmacsha256_init(&state, key.empty() ? &no_key : key.data(), key.size());
  for (const auto part : parts)
    if (!part.empty()) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  crypto_auth_hmacsha256_final(&state, out);
  sodium_memzero(&state, sizeof state);
}

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

// RFC 5869 for one block of output: extract with the salt as the key, expand with info || 0x01.
Key32 hkdf_sha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt, std::string_view info) {
  Key32 prk;
  const std::span<const unsigned char> extract[] = {ikm};
  hmac(salt, extract, prk.data());
  static constexpr unsigned char first_block = 1;
  const std::span<const unsigned char> expand[] = {bytes_of(info), {&first_block, 1}};
  Key32 okm;
  hmac(prk.span(), expand, okm.data());
  return okm;
}

std::array<unsigned char, 32> hmac_sha256(const Key32& key, std::span<const unsigned char> message) {
  std::array<unsigned char, 32> mac{};
  const std::span<const unsigned char> parts[] = {message};
  hmac(key.span(), parts, mac.data());
  return mac;
}

bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void aead_seal(const Key32& key, const Nonce12& nonce, std::span<const unsigned char> plain, unsigned char* out) {
  crypto_aead_chacha20poly1305_ietf_encrypt(out, nullptr, plain.data(), plain.size(), nullptr, 0, nullptr,
                                            nonce.data(), key.data());
}

bool aead_open(const Key32& key, const Nonce12& nonce, std::span<const unsigned char> sealed, unsigned char* out) {
  if (sealed.size() < aead_tag_size) return false;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, nullptr, nullptr, sealed.data(), sealed.size(), nullptr, 0,
                                                   nonce.data(), key.data()) == 0;
}

}  // namespace vkt::seal
