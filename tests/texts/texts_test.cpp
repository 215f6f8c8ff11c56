/*
 * Checks the text table and the functions that read it: complete keys in each language, exact
 * wording, the fallback order of lookup, placeholder filling and the choice of language from a
 * numeric identifier. Each table test builds its own table, so the one that erases entries works
 * on a copy no other test sees. Several expectations quote whole texts, so rewording one of those
 * in the table means changing it here too.
 */
#include "texts/texts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace vkt {
namespace {

size_t placeholders(std::string_view text) {
  size_t count = 0;
  // Moving on by 2 steps past the pair just found: "{}{}" is found at 0 and 2 and counts as 2.
  for (size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++count;
  return count;
}

// A translation that lacks a key, or drops the "{}" the English text fills in, would show the
// key's name or lose the path or error text.
TEST(TextTable, EveryLanguageHasEveryKeyAndTheEnglishPlaceholders) {
  const TextTable table = build_text_table();
  EXPECT_EQ(table.size(), 3u);
  const auto& english = table.at("en");
  for (const char* language : {"en", "zh", "ru"}) {
    // ASSERT rather than EXPECT, because at() below would throw for an absent language.
    ASSERT_TRUE(table.contains(language)) << language;
    const auto& texts = table.at(language);
    EXPECT_EQ(texts.size(), text_key_names.size()) << language;
    for (size_t i = 0; i < text_key_names.size(); ++i) {
      // Relies on the TextKey values running from 0 without gaps, in step with text_key_names.
      const auto key = static_cast<TextKey>(i);
      ASSERT_TRUE(texts.contains(key)) << language << " " << key_name(key);
      ASSERT_TRUE(english.contains(key)) << key_name(key);
      EXPECT_FALSE(texts.at(key).empty()) << language << " " << key_name(key);
      EXPECT_EQ(placeholders(texts.at(key)), placeholders(english.at(key))) << language << " " << key_name(key);
    }
  }
  EXPECT_EQ(placeholders(english.at(TextKey::logs_saved)), 1u);
  EXPECT_EQ(placeholders(english.at(TextKey::error)), 1u);
}

TEST(TextTable, TextsThatMatterCharacterForCharacter) {
  const TextTable table = build_text_table();
  EXPECT_EQ(lookup(table, "zh", TextKey::title), "VKT 日志工具");
  EXPECT_EQ(lookup(table, "ru", TextKey::title), "VKT ZavIreze");
  EXPECT_EQ(lookup(table, "ru", TextKey::finished), "Сбор завершён");
  EXPECT_EQ(lookup(table, "zh", TextKey::existing_log_found), "检测到已有诊断数据，是否继续收集？");
  EXPECT_EQ(lookup(table, "en", TextKey::collecting), "Collecting logs...");
}

TEST(TextTable, LookupFallsBackToEnglishThenToTheKey) {
  const TextTable table = build_text_table();
  EXPECT_EQ(lookup(table, "fr", TextKey::ready), "Ready to collect logs");
  TextTable partial = table;
  // With the key gone from English too, its name is all that is left to show.
  for (auto& [language, texts] : partial) texts.erase(TextKey::ready);
  EXPECT_EQ(lookup(partial, "ru", TextKey::ready), "ready");
  partial.at("ru").erase(TextKey::yes);
  EXPECT_EQ(lookup(partial, "ru", TextKey::yes), "Yes");
  // Neither the asked language nor English exists now, so the result is the key's name in lower
  // case, not the English "Yes".
  partial.erase("en");
  EXPECT_EQ(lookup(partial, "fr", TextKey::yes), "yes");
}

TEST(TextTable, PlaceholderIsReplacedEverywhereAndLiterally) {
  const TextTable table = build_text_table();
  EXPECT_EQ(fill_placeholder(lookup(table, "zh", TextKey::logs_saved), "C:\\Users\\me\\Desktop\\x.zip"),
            "日志已保存至：C:\\Users\\me\\Desktop\\x.zip");
  // The "{}" that the value brings in is not searched again; otherwise each replacement would
  // create the next.
  EXPECT_EQ(fill_placeholder("{} and {}", "a{}"), "a{} and a{}");
  EXPECT_EQ(fill_placeholder("Error: {}", "{:x} %s"), "Error: {:x} %s");
}

TEST(Language, WholeIdentifierDecides) {
  // 0x0804 and 0x0404 share the low byte 0x04, as 0x0419 and 0x0819 share 0x19, yet the second of
  // each pair falls to English. A match on the low byte alone would fail here.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x0804, "zh"}, {0x0419, "ru"}, {0x0409, "en"}, {0x0404, "en"},
      {0x0C04, "en"}, {0x1004, "en"}, {0x0819, "en"}, {0x0000, "en"},
  };
  for (const auto& [id, language] : cases) EXPECT_EQ(language_for(id), language) << std::hex << id;
}

}  // namespace
}  // namespace vkt
