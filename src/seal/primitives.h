#pragma once
// The cryptography the seal is made of, over libsodium: X25519, ChaCha20-Poly1305 (IETF, 12-byte
// nonce), HKDF-SHA-256 with 32 bytes of output, HMAC-SHA-256 and the system's random source.
#include <array>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "seal/secret_bytes.h"

namespace vkt::seal {

using Key32 = SecretBytes<32>;
using PublicKey = std::array<unsigned char, 32>;
using Nonce12 = std::array<unsigned char, 12>;
inline constexpr size_t aead_tag_size = 16;

// libsodium's one-time set-up; safe from any thread, any number of times.
Result<void> start_sodium();

// Bytes from the operating system's random source (RtlGenRandom on Windows, getrandom on Linux).
void random_bytes(std::span<unsigned char> into);

PublicKey x25519_base(const Key32& secret);
// False when the result is all zeros (a share of low order), which the format refuses.
bool x25519(const Key32& secret, const PublicKey& point, Key32& shared);
// Whether the point is of low order: the exchange with any secret gives all zeros, so it is the
// public key of no key pair, and nothing can be sealed for it.
bool is_low_order(const PublicKey& point);

Key32 hkdf_sha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt, std::string_view info);
std::array<unsigned char, 32> hmac_sha256(const Key32& key, std::span<const unsigned char> message);
// Compares without a timing that depends on where they differ.
bool equal_in_constant_time(std::span<const unsigned char> a, std::span<const unsigned char> b);

// `out` holds plain.size() + aead_tag_size bytes; it may be `plain` itself.
void aead_seal(const Key32& key, const Nonce12& nonce, std::span<const unsigned char> plain, unsigned char* out);
// `out` holds sealed.size() - aead_tag_size bytes; false when the tag does not match.
bool aead_open(const Key32& key, const Nonce12& nonce, std::span<const unsigned char> sealed, unsigned char* out);

}  // namespace vkt::seal
