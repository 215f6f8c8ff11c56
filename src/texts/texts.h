#pragma once
// The window's translatable texts in English, Simplified Chinese and Russian, the lookup with
// its fallbacks, and the choice of language from the user's Windows UI language.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vkt {

// Every text the program translates, listed once: the enum and the key names both come from
// this list, so they cannot drift apart. A mistyped key does not compile.
#define VKT_TEXT_KEYS(X) \
  X(title)               \
  X(collect_logs)        \
  X(ready)               \
  X(collecting)          \
  X(finished)            \
  X(logs_saved)          \
  X(personal_data_masked) \
  X(error)               \
  X(confirm_collection)  \
  X(existing_log_found)  \
  X(found_package)       \
  X(yes)                 \
  X(no)                  \
  X(copy_path)           \
  X(open_folder)         \
  X(progress_bar)        \
  X(starting_collection) \
  X(earlier_package_seen) \
  X(starting_system_info) \
  X(collecting_named)    \
  X(collecting_software_logs) \
  X(collecting_system_information) \
  X(collecting_event_logs) \
  X(collecting_device_information) \
  X(processing_product)  \
  X(listing_app_data)    \
  X(installed_apps_step) \
  X(services_step)       \
  X(dxdiag_step)         \
  X(systeminfo_step)     \
  X(network_step)        \
  X(event_logs_step)     \
  X(event_logs_done)     \
  X(device_manager_step) \
  X(usb_devices_step)    \
  X(device_info_done)    \
  X(detecting_devices)   \
  X(creating_archive)    \
  X(archive_created)     \
  X(cleaning_caches)     \
  X(run_finished)

#define VKT_TEXT_KEY_ENUMERATOR(name) name,
enum class TextKey : std::uint8_t { VKT_TEXT_KEYS(VKT_TEXT_KEY_ENUMERATOR) };
#undef VKT_TEXT_KEY_ENUMERATOR

#define VKT_TEXT_KEY_NAME(name) std::string_view(#name),
inline constexpr std::array text_key_names{VKT_TEXT_KEYS(VKT_TEXT_KEY_NAME)};
#undef VKT_TEXT_KEY_NAME

// The key's name, which is also the last fallback of `lookup`.
constexpr std::string_view key_name(TextKey key) { return text_key_names[std::to_underlying(key)]; }

using Language = std::string;  // "en", "zh" or "ru"
using TextTable = std::unordered_map<Language, std::unordered_map<TextKey, std::string>>;

TextTable build_text_table();

// The text for the key in the language, else the English text, else the key's name.
std::string lookup(const TextTable& table, std::string_view language, TextKey key);

// Every "{}" in the text replaced by the value (plain replacement, not a format string).
std::string fill_placeholder(std::string_view text, std::string_view value);

// 0x0804 gives "zh", 0x0419 gives "ru", anything else "en": whole identifiers, not families.
Language language_for(std::uint16_t ui_language);
// The language for the user's UI language as Windows reports it now.
Language choose_language();

}  // namespace vkt
