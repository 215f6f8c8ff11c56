#include "collector/masking_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "formats/json_writer.h"
#include "platform/acting_user.h"
#include "platform/file_rename.h"
#include "platform/files.h"
#include "platform/held_path.h"
#include "platform/protected_data.h"
#include "platform/shared_input_file.h"
#include "platform/utf.h"
#include "seal/primitives.h"
#include "seal/secret_bytes.h"
#include "zip/sha256.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view store_below = L"VKTTools\\masking";
constexpr std::wstring_view key_file = L"key.bin";
constexpr std::wstring_view map_suffix = L".map.json";
constexpr auto map_lifetime = std::chrono::days(90);
constexpr std::string_view key_id_label = "VKTTools masking key id, version 1";
// FILETIME counts 100 ns from 1601, the system clock from 1970.
constexpr std::int64_t filetime_of_1970 = 116'444'736'000'000'000;

bool is_missing(const Error& error) {
  return error.os_code == ERROR_FILE_NOT_FOUND || error.os_code == ERROR_PATH_NOT_FOUND;
}

// `below` held from `root` down, each missing folder made while its parent is held, so that it
// lands where the held folders are and not behind a link put there meanwhile. A folder made new
// takes what its parent passes on.
Result<platform::HeldPath> hold_or_make(const fs::path& root, const fs::path& below) {
  VKT_TRY_ASSIGN(auto held, platform::HeldPath::open(root));
  fs::path reached;
  for (const auto& component : below) {
    reached /= component;
    auto next = platform::HeldPath::open(root, reached);
    if (!next && is_missing(next.error())) {
      auto made = platform::create_new_directory(root / reached, platform::FolderAccess::inherited);
      if (!made && made.error().os_code != ERROR_ALREADY_EXISTS) return fail(std::move(made).error());
      next = platform::HeldPath::open(root, reached);  // whatever is there now must hold too
    }
    if (!next) return fail(std::move(next).error());
    held = std::move(*next);
  }
  return held;
}

std::wstring random_hex() {
  std::uint64_t value = 0;
  seal::random_bytes({reinterpret_cast<unsigned char*>(&value), sizeof value});
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return platform::to_utf16({digits, end});
}

// Puts `bytes` under `name` in the held folder, replacing what is there (a link itself, never
// its target). The bytes go to a temporary file of their own name first, which the system deletes
// when its handle closes unless it has been renamed into place.
Result<fs::path> replace_file(const platform::HeldPath& folder, const fs::path& name, std::string_view bytes) {
  const fs::path target = folder.path() / name;
  const fs::path temporary = folder.path() / (name.native() + L"." + random_hex() + L".tmp");
  VKT_TRY_ASSIGN(auto file,
                 platform::create_output_handle(temporary, 0, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                                GENERIC_WRITE | DELETE));
  const auto give_up = [&](Error error) {
    (void)platform::set_discard_on_close(file.get(), true);
    file.reset();
    if (platform::exists(temporary)) (void)platform::delete_file(temporary);
    return fail(std::move(error));
  };
  if (auto discard = platform::set_discard_on_close(file.get(), true); !discard) return give_up(discard.error());
  if (auto written = platform::write_all(file.get(), bytes); !written) return give_up(written.error());
  if (!FlushFileBuffers(file.get())) return give_up(last_os_error());
  if (auto kept = platform::set_discard_on_close(file.get(), false); !kept) return give_up(kept.error());
  auto renamed = platform::rename_open_file(file.get(), target, true);
  if (!renamed && platform::is_rename_by_handle_unsupported(renamed.error())) {
    file.reset();
    renamed = platform::rename_by_path(temporary, target, true);
  }
  if (!renamed) return give_up(renamed.error());
  return target;
}

// The stored key; nothing when there is none that this user can use.
Result<std::optional<MaskingKey>> read_stored_key(const fs::path& file) {
  // A link is no key of ours and is never followed. A new key takes its place where a file can
  // replace it; one to a folder cannot be, and then no key is kept.
  if (platform::is_link_itself(file)) return std::nullopt;
  auto opened = platform::SharedInputFile::open(file, platform::LinkAtPath::open_itself);
  if (!opened && is_missing(opened.error())) return std::nullopt;
  if (!opened) return fail(std::move(opened).error());
  VKT_TRY_ASSIGN(const std::string blob, opened->read_all());
  auto secret = platform::unprotect_for_user({reinterpret_cast<const unsigned char*>(blob.data()), blob.size()});
  if (!secret) return std::nullopt;
  std::optional<MaskingKey> key;
  if (secret->size() == privacy::key_size) {
    key.emplace();
    std::ranges::copy(*secret, key->bytes.begin());
    key->id = masking_key_id(key->bytes);
  }
  seal::wipe(*secret);
  return key;
}

Result<MaskingKey> make_key(const platform::HeldPath& folder) {
  VKT_TRY(seal::start_sodium());
  MaskingKey key;
  seal::random_bytes(key.bytes);
  const auto stored = [&]() -> Result<void> {
    VKT_TRY_ASSIGN(const auto blob, platform::protect_for_user(key.bytes, L"VKTTools masking key"));
    VKT_TRY(replace_file(folder, fs::path(key_file), {reinterpret_cast<const char*>(blob.data()), blob.size()}));
    return {};
  }();
  if (!stored) {
    seal::wipe(key.bytes);  // a key that is not kept is of no use to anyone
    return fail(stored.error());
  }
  key.id = masking_key_id(key.bytes);
  return key;
}

// A name that stays one file in the store's folder.
bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:*?\"<>|") == std::string_view::npos &&
         std::ranges::none_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string map_json(std::string_view package_name, std::string_view key_id, std::span<const privacy::MapEntry> map) {
  std::string text = "{\"package\":";
  append_json_string(text, package_name);
  text += ",\"key\":";
  append_json_string(text, key_id);
  text += ",\"values\":[";
  for (const auto& entry : map) {
    text += &entry == map.data() ? "\n" : ",\n";
    text += JsonObject()
                .string("pseudonym", entry.pseudonym)
                .string("original", entry.original)
                .string("kind", privacy::kind_name(entry.kind))
                .text();
  }
  text += "\n]}\n";
  return text;
}

std::chrono::system_clock::time_point written_at(std::uint64_t filetime) {
  const std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>> since_1970(static_cast<std::int64_t>(filetime) -
                                                                                  filetime_of_1970);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

bool is_map_name(std::wstring_view name) { return platform::to_lower(name).ends_with(map_suffix); }

}  // namespace

std::string masking_key_id(std::span<const unsigned char, privacy::key_size> key) {
  zip::Sha256 hash;
  hash.update(reinterpret_cast<const unsigned char*>(key_id_label.data()), key_id_label.size());
  hash.update(key.data(), key.size());
  return zip::to_hex(hash.finish()).substr(0, 16);
}

Result<MaskingKey> load_or_create_masking_key(const fs::path& local_app_data, HANDLE user_token) {
  return platform::acting_as(user_token, [&]() -> Result<MaskingKey> {
    VKT_TRY_ASSIGN(const auto folder, hold_or_make(local_app_data, fs::path(store_below)),
                   "cannot keep the masking key: ");
    VKT_TRY_ASSIGN(auto stored, read_stored_key(folder.path() / key_file), "cannot read the masking key: ");
    if (stored) return std::move(*stored);
    VKT_TRY_ASSIGN(auto made, make_key(folder), "cannot store a new masking key: ");
    return made;
  });
}

Result<fs::path> write_masking_map(const fs::path& local_app_data, std::string_view package_name,
                                   std::string_view key_id, std::span<const privacy::MapEntry> map, HANDLE user_token) {
  if (!is_single_name(package_name))
    return fail("cannot write the masking map: \"" + std::string(package_name) + "\" is no file name");
  const std::string text = map_json(package_name, key_id, map);
  return platform::acting_as(user_token, [&]() -> Result<fs::path> {
    VKT_TRY_ASSIGN(const auto folder, hold_or_make(local_app_data, fs::path(store_below)),
                   "cannot write the masking map: ");
    const fs::path name = platform::to_path(package_name) += map_suffix;
    VKT_TRY_ASSIGN(auto written, replace_file(folder, name, text), "cannot write the masking map: ");
    return written;
  });
}

void remove_old_masking_maps(const fs::path& local_app_data, std::chrono::system_clock::time_point now,
                             HANDLE user_token) {
  (void)platform::acting_as(user_token, [&]() -> Result<void> {
    // Held, not made: without the folder there is nothing to remove.
    VKT_TRY_ASSIGN(const auto folder, platform::HeldPath::open(local_app_data, fs::path(store_below)));
    VKT_TRY_ASSIGN(const auto entries, platform::list_directory(folder.path()));
    for (const auto& entry : entries) {
      if (entry.is_link() || entry.is_directory() || !is_map_name(entry.name)) continue;
      if (now - written_at(entry.last_write) > map_lifetime) (void)platform::delete_file(entry.path);
    }
    return {};
  });
}

}  // namespace vkt
