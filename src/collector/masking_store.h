#pragma once
// What masking keeps on the user's machine, in "<local app data>\VKTTools\masking\": the user's
// masking key ("key.bin", protected for that user by DPAPI), under which one value always gets
// one pseudonym, package after package, and each package's map from pseudonym back to original
// ("<package>.map.json"), which never leaves the machine. The program runs elevated, in folders
// the user controls: every step is taken as the user (see platform/acting_user.h) and every
// folder below the local app data is held and checked not to be a link (platform/held_path.h),
// so nothing is ever read or written through a link the user planted. The files take the access
// list their folder passes on, which in the local app data gives the user, SYSTEM and the
// Administrators alone access.
#include <windows.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "privacy/masker.h"
#include "privacy/pseudonyms.h"

namespace vkt {

struct MaskingKey {
  std::array<unsigned char, privacy::key_size> bytes{};
  std::string id;  // masking_key_id(bytes)
};

// What names a key in maps and manifests without telling it: the first 16 hex digits of SHA-256
// over a fixed label and the key.
std::string masking_key_id(std::span<const unsigned char, privacy::key_size> key);

// The key stored in "key.bin", or a new random one stored there first; as the user of
// `user_token` (null: the program itself), folders made where missing. A stored key that cannot
// be unprotected (another user's, a changed file, a password reset that lost the user's DPAPI
// keys) or is not a key (another size, a link in its place) is replaced by a new one: the values
// of later packages then get other pseudonyms than those of earlier ones. A link is never read
// or written through; one to a folder cannot be replaced by a file, and the key is then not kept.
Result<MaskingKey> load_or_create_masking_key(const std::filesystem::path& local_app_data, HANDLE user_token);

// Writes the map of the package `package_name` (a file name of its own, without a folder) as
// JSON, one value a line: {"package": ..., "key": <key id>, "values": [{"pseudonym": ...,
// "original": ..., "kind": "user"}, ...]}. Written to a temporary file in the same folder and
// renamed into place: no half-written map ever stands under the final name, and the temporary
// goes on every failure. An earlier map of the package is replaced. Returns the map's path.
Result<std::filesystem::path> write_masking_map(const std::filesystem::path& local_app_data,
                                                std::string_view package_name, std::string_view key_id,
                                                std::span<const privacy::MapEntry> map, HANDLE user_token);

// Removes the maps ("*.map.json") last written more than 90 days before `now`: a map is for
// questions about a package that was sent, which come within weeks. What cannot be removed stays.
void remove_old_masking_maps(const std::filesystem::path& local_app_data, std::chrono::system_clock::time_point now,
                             HANDLE user_token);

}  // namespace vkt
