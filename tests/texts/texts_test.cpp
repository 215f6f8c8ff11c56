#include "app/texts.h"

#include <gtest/gtest.h>

namespace vkt {
namespace {

// Every text of the table, checked by its UTF-8 length in bytes, so that a stray space, a
// half-width colon or an ellipsis character shows up.
TEST(TextTable, EveryTextHasItsExactByteLength) {
  const char* keys[] = {"title", "collect_logs", "ready",  "collecting", "finished", "logs_saved",
                        "error", "confirm_collection", "existing_log_found", "yes", "no"};
  const std::vector<std::pair<std::string, std::vector<size_t>>> lengths = {
      {"en", {12, 12, 21, 18, 20, 17, 9, 18, 56, 3, 2}},
      {"zh", {16, 12, 12, 21, 12, 23, 11, 12, 51, 3, 3}},
      {"ru", {12, 19, 24, 22, 25, 34, 16, 31, 90, 4, 6}},
  };
  const TextTable table = build_text_table();
  EXPECT_EQ(table.size(), 3u);
  for (const auto& [language, expected] : lengths) {
    ASSERT_EQ(table.at(language).size(), 11u) << language;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(table.at(language).at(keys[i]).size(), expected[i]) << language << " " << keys[i];
  }
}

TEST(TextTable, TextsThatMatterCharacterForCharacter) {
  const TextTable table = build_text_table();
  EXPECT_EQ(lookup(table, "zh", "title"), "VKT 日志工具");
  EXPECT_EQ(lookup(table, "ru", "title"), "VKT ZavIreze");
  EXPECT_EQ(lookup(table, "ru", "finished"), "Сбор завершён");
  EXPECT_EQ(lookup(table, "zh", "existing_log_found"), "检测到已有诊断数据，是否继续收集？");
  EXPECT_EQ(lookup(table, "en", "collecting"), "Collecting logs...");
}

TEST(TextTable, LookupFallsBackToEnglishThenToTheKey) {
  const TextTable table = build_text_table();
  EXPECT_EQ(lookup(table, "fr", "ready"), "Ready to collect logs");
  EXPECT_EQ(lookup(table, "ru", "no_such_key"), "no_such_key");
  TextTable partial = table;
  partial.at("ru").erase("yes");
  EXPECT_EQ(lookup(partial, "ru", "yes"), "Yes");
  partial.erase("en");
  EXPECT_EQ(lookup(partial, "fr", "yes"), "yes");
}

TEST(TextTable, PlaceholderIsReplacedEverywhereAndLiterally) {
  const TextTable table = build_text_table();
  EXPECT_EQ(fill_placeholder(lookup(table, "zh", "logs_saved"), "C:\\Users\\me\\Desktop\\x.zip"),
            "日志已保存至：C:\\Users\\me\\Desktop\\x.zip");
  EXPECT_EQ(fill_placeholder("{} and {}", "a{}"), "a{} and a{}");
  EXPECT_EQ(fill_placeholder("Error: {}", "{:x} %s"), "Error: {:x} %s");
}

TEST(Language, WholeIdentifierDecides) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x0804, "zh"}, {0x0419, "ru"}, {0x0409, "en"}, {0x0404, "en"},
      {0x0C04, "en"}, {0x1004, "en"}, {0x0819, "en"}, {0x0000, "en"},
  };
  for (const auto& [id, language] : cases) EXPECT_EQ(language_for(id), language) << std::hex << id;
}

}  // namespace
}  // namespace vkt
