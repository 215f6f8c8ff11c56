#pragma once
// The file key wrapped for one X25519 recipient ("-> X25519 <ephemeral share>", a body of 32
// bytes), and unwrapped with an identity.
#include <optional>

#include "platform/error.h"
#include "seal/age_header.h"
#include "seal/age_keys.h"

namespace vkt::seal {

using FileKey = SecretBytes<16>;

// An error for a recipient of low order, for which no stanza can be made.
Result<Stanza> wrap_for_recipient(const FileKey& file_key, const Recipient& recipient);

// None when the stanza is of another type or not for this identity; an error when it is an
// X25519 stanza that breaks the format's rules (argument count, share or body size, a share of
// low order), which the format says must refuse the whole header.
Result<std::optional<FileKey>> unwrap_with_identity(const Stanza& stanza, const Identity& identity);

}  // namespace vkt::seal
