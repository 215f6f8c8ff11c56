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

// Every text the program translates; a mistyped key does not compile.
enum class TextKey : std::uint8_t {
  title,
  collect_logs,
  ready,
  collecting,
  finished,
  logs_saved,
  error,
  confirm_collection,
  existing_log_found,
  yes,
  no,  // keep last: the names below are indexed by key
};

inline constexpr std::array<std::string_view, 11> text_key_names = {
    "title",    "collect_logs", "ready", "collecting",         "finished", "logs_saved",
    "error",    "confirm_collection",    "existing_log_found", "yes",      "no",
};
static_assert(text_key_names.size() == std::to_underlying(TextKey::no) + 1u, "one name per key");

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
