// How vkt-collect prints events and the outcome in each output mode.
#include <gtest/gtest.h>

#include "tools/event_lines.h"

namespace vkt {
namespace {

TEST(EventLines, EventsInEachMode) {
  struct Case {
    const char* text;
    float progress;
    OutputMode mode;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      {"开始收集系统信息...", 0.1f, OutputMode::lines, "[0.10] 开始收集系统信息...\n"},
      {"EXISTING_LOG_FOUND", -1.0f, OutputMode::lines, "[-1.00] EXISTING_LOG_FOUND\n"},
      {"开始收集系统信息...", 0.1f, OutputMode::json,
       R"({"event":"progress","fraction":0.1,"text":"开始收集系统信息..."})" "\n"},
      {"Logs saved to: C:\\a \"b\"", 1.0f, OutputMode::json,
       R"({"event":"progress","fraction":1,"text":"Logs saved to: C:\\a \"b\""})" "\n"},
      {"Finished", 1.0f, OutputMode::quiet, nullptr},
  };
  for (const auto& c : cases) {
    const auto line = event_line({c.text, c.progress}, c.mode);
    EXPECT_EQ(line.value_or("<none>"), c.line ? c.line : "<none>") << c.text;
  }
}

TEST(EventLines, OutcomeInEachMode) {
  const Result<std::string> made = std::string("C:\\Users\\Пётр\\VKT_x.zip");
  const Result<std::string> failed = fail("Access is denied. (os error 5)");
  struct Case {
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
