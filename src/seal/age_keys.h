#pragma once
// The age X25519 keys as `age-keygen` prints them: a recipient "age1…" (the public key) and an
// identity "AGE-SECRET-KEY-1…" (the secret key), both Bech32 over 32 bytes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "seal/primitives.h"

namespace vkt::seal {

struct Recipient {
  PublicKey key{};
  bool operator==(const Recipient&) const = default;
};

struct Identity {
  Key32 secret;
  PublicKey recipient{};  // X25519(secret, base point): part of each stanza's salt
};

Result<Recipient> parse_recipient(std::string_view text);
std::string recipient_text(const Recipient& recipient);
// Each of the texts; the first that is no recipient is the error.
Result<std::vector<Recipient>> parse_recipients(std::span<const std::string> texts);

Result<Identity> parse_identity(std::string_view text);
// An identity file: one "AGE-SECRET-KEY-1…" a line; blank lines and lines beginning with '#'
// are skipped, anything else is refused with its line number. At least one key.
Result<std::vector<Identity>> parse_identity_file(std::string_view text);

}  // namespace vkt::seal
