#pragma once
// Secrets kept on disk for one user through the Windows data protection API (DPAPI): the blob
// can be opened only by the same user on the same machine (or wherever their credentials roam),
// so a copy of the file alone gives nobody the secret. Both calls work for the user the calling
// thread runs as: while it acts as someone (see acting_user.h), theirs, whose profile must then
// be loaded, as it is for a user who is logged on.
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vkt::platform {

// CryptProtectData with the product's fixed entropy, never asking the user anything.
// `description` is stored readable in the blob: it names what the secret is for, never the secret.
Result<std::vector<unsigned char>> protect_for_user(std::span<const unsigned char> secret,
                                                    std::wstring_view description);

// CryptUnprotectData of a blob made by protect_for_user; fails for a blob that was changed, made
// with other entropy, or made for another user. The secret is the caller's to wipe.
Result<std::vector<unsigned char>> unprotect_for_user(std::span<const unsigned char> blob);

}  // namespace vkt::platform
