// How vkt-collect prints events and the outcome in each output mode.
#include <gtest/gtest.h>

#include "tools/event_lines.h"

namespace vkt {
namespace {

TEST(EventLines, EventsInEachModeAndLanguage) {
  const TextTable texts = build_text_table();
  // The event's own words are Chinese on purpose: the English and Russian lines can then come from
  // nowhere but the key, while JSON must repeat the Chinese.
  const ProgressEvent system_info{"开始收集系统信息...", 0.1f, TextKey::starting_system_info, ""};
  // A negative fraction gets no special treatment in plain output and prints as -1.00.
  const ProgressEvent earlier{"EXISTING_LOG_FOUND", -1.0f, TextKey::earlier_package_seen, ""};
  const ProgressEvent copying{"Listing AppData for Kelvorne...", 0.3f, TextKey::listing_app_data, "Kelvorne"};
  const ProgressEvent saved{"Logs saved to: C:\\a \"b\"", 1.0f, TextKey::logs_saved, "C:\\a \"b\""};
  // Without a key there is nothing to translate, so even a Russian reader gets the text itself,
  // and the JSON object leaves "key" out.
  const ProgressEvent keyless{"plain", 0.5f, std::nullopt, ""};
  struct Case {
    // A reference, so the events above have to outlive the table.
    const ProgressEvent& event;
    OutputMode mode;
    const char* language;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      // Lines: in the user's language, the product name kept.
      {system_info, OutputMode::lines, "en", "[0.10] Starting system information collection...\n"},
      {system_info, OutputMode::lines, "ru", "[0.10] Начинаем сбор сведений о системе...\n"},
      {earlier, OutputMode::lines, "zh", "[-1.00] 发现之前的日志包，正在收集新的日志...\n"},
      {copying, OutputMode::lines, "ru", "[0.30] Составление списка AppData для Kelvorne...\n"},
      {keyless, OutputMode::lines, "ru", "[0.50] plain\n"},
      // JSON: the run's own words whatever the language, and the key beside them.
      {system_info, OutputMode::json, "ru",
       R"({"event":"progress","fraction":0.1,"text":"开始收集系统信息...","key":"starting_system_info"})" "\n"},
      {saved, OutputMode::json, "en",
       R"({"event":"progress","fraction":1,"text":"Logs saved to: C:\\a \"b\"","key":"logs_saved"})" "\n"},
      {keyless, OutputMode::json, "en", R"({"event":"progress","fraction":0.5,"text":"plain"})" "\n"},
      {saved, OutputMode::quiet, "en", nullptr},
  };
  for (const auto& c : cases) {
    const auto line = event_line(c.event, c.mode, texts, c.language);
    // The marker stands for "no line" on both sides, so that an event that should stay silent also
    // fails the test if it yields an empty line.
    EXPECT_EQ(line.value_or("<none>"), c.line ? c.line : "<none>") << c.event.text << " " << c.language;
  }
}

// Plain and quiet modes print the same bare text for success and failure; JSON alone says which it
// was, through "event".
TEST(EventLines, OutcomeInEachMode) {
  // Cyrillic letters pass into JSON unescaped while the backslashes are doubled.
  const Result<std::string> made = std::string("C:\\Users\\Пётр\\VKT_x.zip");
  const Result<std::string> failed = fail("Access is denied. (os error 5)");
  struct Case {
    // Refers to the two results above instead of copying them into each row.
    const Result<std::string>& outcome;
    OutputMode mode;
    std::string line;
  };
  const Case cases[] = {
      {made, OutputMode::lines, "C:\\Users\\Пётр\\VKT_x.zip\n"},
      {made, OutputMode::quiet, "C:\\Users\\Пётр\\VKT_x.zip\n"},
      {made, OutputMode::json, R"({"event":"done","archive":"C:\\Users\\Пётр\\VKT_x.zip"})" "\n"},
      {failed, OutputMode::lines, "Access is denied. (os error 5)\n"},
      {failed, OutputMode::quiet, "Access is denied. (os error 5)\n"},
      {failed, OutputMode::json, R"j({"event":"error","message":"Access is denied. (os error 5)"})j" "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_line(c.outcome, c.mode), c.line) << c.line;
}

}  // namespace
}  // namespace vkt
