/*
 * Turns the Bech32 texts of age keys into typed keys, and a public key back into text. Both
 * parsers go through key_bytes for the checksum, prefix and length, then add their own rule on
 * upper or lower case. An identity gets its public key computed at once, so the two halves belong
 * together. Errors about a recipient quote the text, those about an identity do not.
 */
#include "seal/age_keys.h"

#include <algorithm>
#include <optional>

#include "seal/bech32.h"

namespace vkt::seal {
namespace {

constexpr std::string_view recipient_prefix = "age";
// In lower case because decode_bech32 lowers the prefix; the separating '1' is not part of it.
constexpr std::string_view identity_prefix = "age-secret-key-";

std::optional<std::vector<unsigned char>> key_bytes(std::string_view text, std::string_view prefix) {
  auto decoded = decode_bech32(text);
  if (!decoded || decoded->prefix != prefix || decoded->data.size() != 32) return std::nullopt;
  return std::move(decoded->data);
}

}  // namespace

// Errors here quote the text, so one that begins like a secret key, in either case, has to be
// caught before the general message is built.
Result<Recipient> parse_recipient(std::string_view text) {
  const auto bytes = key_bytes(text, recipient_prefix);
  // age-keygen prints recipients in lower case; an upper-case one is another text of the key.
  if (!bytes && text.size() >= identity_prefix.size() &&
      std::ranges::equal(text.substr(0, identity_prefix.size()), identity_prefix,
                         [](char a, char b) { return (a | 0x20) == b || a == b; }))
    return fail("a secret key is no age public key; give its public key (age1…)");  // never shown
  if (!bytes || !text.starts_with("age1")) {
    std::string message = "\"";  // built by appending: GCC 12 warns wrongly about `"\"" + text`
    message.append(text).append("\" is no age public key (age1…)");
    return fail(std::move(message));
  }
  Recipient recipient;
  std::ranges::copy(*bytes, recipient.key.begin());
  if (is_low_order(recipient.key)) {
    std::string message = "\"";
    message.append(text).append("\" is the public key of no age key pair (a point of low order)");
    return fail(std::move(message));
  }
  return recipient;
}

Result<std::vector<Recipient>> parse_recipients(std::span<const std::string> texts) {
  std::vector<Recipient> recipients;
  for (const auto& text : texts) {
    VKT_TRY_ASSIGN(const Recipient recipient, parse_recipient(text));
    recipients.push_back(recipient);
  }
  return recipients;
}

std::string recipient_text(const Recipient& recipient) { return encode_bech32(recipient_prefix, recipient.key); }

Result<Identity> parse_identity(std::string_view text) {
  // The error never shows the text: it is a secret.
  auto bytes = key_bytes(text, identity_prefix);
  if (!bytes || !text.starts_with("AGE-SECRET-KEY-1")) return fail("no age secret key (AGE-SECRET-KEY-1…)");
  Identity identity;
  std::ranges::copy(*bytes, identity.secret.data());
  // Freeing the vector would not clear it, so this copy is wiped once the identity holds the
  // secret.
  wipe(*bytes);
  identity.recipient = x25519_base(identity.secret);
  return identity;
}

Result<std::vector<Identity>> parse_identity_file(std::string_view text) {
  std::vector<Identity> identities;
  size_t number = 0;
  while (!text.empty()) {
    // A last line without a line feed ends at text.size(), and the second min keeps remove_prefix
    // within the text.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#')) continue;
    auto identity = parse_identity(line);
    if (!identity) return fail("line " + std::to_string(number) + " holds " + identity.error().text);
    identities.push_back(std::move(*identity));
  }
  if (identities.empty()) return fail("it holds no age secret key (AGE-SECRET-KEY-1…)");
  return identities;
}

}  // namespace vkt::seal
