#pragma once
// The window's translatable texts in English, Simplified Chinese and Russian, the lookup with
// its fallbacks, and the choice of language from the user's Windows UI language.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vkt {

using Language = std::string;  // "en", "zh" or "ru"
using TextTable = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

TextTable build_text_table();

// The text for the key in the language, else the English text, else the key itself.
std::string lookup(const TextTable& table, std::string_view language, std::string_view key);

// Every "{}" in the text replaced by the value (plain replacement, not a format string).
std::string fill_placeholder(std::string_view text, std::string_view value);

// 0x0804 gives "zh", 0x0419 gives "ru", anything else "en": whole identifiers, not families.
Language language_for(std::uint16_t ui_language);
// The language for the user's UI language as Windows reports it now.
Language choose_language();

}  // namespace vkt
