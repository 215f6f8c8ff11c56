/*
 * Checks that manifest.json is read into its structure and that a faulty one is refused with the
 * place of the fault. Both tests start from the same sample text: the first compares the values
 * read from it, the second changes one piece per case and looks for the matching error. The
 * expected values therefore depend on the sample, and the pieces to replace must match its spacing
 * exactly.
 */
#include "inspect/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "sample_manifest.h"

namespace vkt::inspect {
namespace {

const std::string full_manifest = sample_manifest();

TEST(Manifest, ReadsEveryFieldOfTheFormat) {
  const auto m = read_manifest(full_manifest);
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->program, "vkt-collect.exe");
  EXPECT_EQ(m->version, "1.8.0");
  EXPECT_EQ(m->language, "zh");
  EXPECT_EQ(m->timestamp, 1765870000);
  EXPECT_EQ(m->started, "2026-12-16T19:20:00Z");
  EXPECT_EQ(m->ended, "2026-12-16T19:20:41Z");
  // Numbers in the manifest are read as integers here; the other test shows that 19045.5 is
  // refused for this field.
  EXPECT_EQ(m->windows.build, 19045);
  EXPECT_EQ(m->windows.architecture, "x64");
  EXPECT_TRUE(m->windows.elevated);
  ASSERT_EQ(m->targets.size(), 1u);
  EXPECT_EQ(m->targets[0].install_location, "C:\\Program Files\\Kelvorne");
  EXPECT_FALSE(m->device_detected);
  ASSERT_EQ(m->steps.size(), 2u);
  // A step that went well has no error at all, rather than an empty one.
  EXPECT_EQ(m->steps[0].error, std::nullopt);
  EXPECT_EQ(m->steps[1].error, "Access is denied. (os error 5)");
  EXPECT_EQ(m->steps[1].seconds, 1.0);
  ASSERT_EQ(m->commands.size(), 3u);
  EXPECT_EQ(m->commands[0].arguments, (std::vector<std::string>{"/fo", "list"}));
  EXPECT_EQ(m->commands[0].exit_code, 0);
  // A command stopped by the time limit has neither an exit code nor an error; timed_out alone
  // tells what happened.
  EXPECT_EQ(m->commands[1].exit_code, std::nullopt);
  EXPECT_TRUE(m->commands[1].timed_out);
  EXPECT_EQ(m->commands[1].error, std::nullopt);
  EXPECT_EQ(m->commands[2].error, "Access is denied. (os error 5)");
  ASSERT_EQ(m->entries.size(), 1u);
  EXPECT_EQ(m->entries[0].size, 5000000000u);  // past 4 GiB
  // The largest value 32 bits can hold. One more, 4294967296, is refused in the next test.
  EXPECT_EQ(m->entries[0].crc32, 4294967295u);
  EXPECT_EQ(m->issues, std::vector<std::string>{"ORVYN is not installed"});
}

TEST(Manifest, AFieldMissingOrOfAnotherTypeIsNamed) {
  // Works on a copy, so the cases do not affect each other, and changes the first match alone. A
  // piece that is not in the sample fails the check, and replace then throws because its position
  // is past the end.
  const auto replaced = [](std::string_view from, std::string_view to) {
    std::string text = full_manifest;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Most changes keep the text valid JSON, so that the field check is what fails: "windows": [] is
  // followed by a spare member "w" that takes over the old object's content. The last case adds a
  // stray comma to reach the JSON reader's own error. Indexes in the names count from 0, so
  // steps[1] is the second step.
  const struct {
    std::string text, error;
  } cases[] = {
      {"[]", "manifest.json: the document is not an object"},
      {replaced("\"format\": 1", "\"format\": 2"), "its format 2 is not one this reader knows"},
      {replaced("\"program\": \"vkt-collect.exe\",", ""), "\"program\" is missing"},
      {replaced("\"timestamp\": 1765870000", "\"timestamp\": \"1765870000\""), "\"timestamp\" is not an integer"},
      {replaced("\"build\": 19045", "\"build\": 19045.5"), "\"windows.build\" is not an integer"},
      {replaced("\"elevated\": true", "\"elevated\": 1"), "\"windows.elevated\" is not true or false"},
      {replaced("\"windows\": {", "\"windows\": [], \"w\": {"), "\"windows\" is not an object"},
      {replaced(", \"outcome\": \"failed\"", ""), "\"steps[1].outcome\" is missing"},
      {replaced("\"exit_code\": 0", "\"exit_code\": \"0\""), "\"commands[0].exit_code\" is not an integer"},
      {replaced("\"arguments\": [\"/fo\", \"list\"]", "\"arguments\": [\"/fo\", 1]"),
       "\"commands[0].arguments\" holds something that is not a string"},
      {replaced("\"crc32\": 4294967295", "\"crc32\": 4294967296"),
       "\"entries[0].crc32\" is not an integer from 0 to 4294967295"},
      {replaced("\"size\": 5000000000", "\"size\": -1"), "\"entries[0].size\" is not an integer"},
      {replaced("\"issues\": [\"ORVYN is not installed\"]", "\"issues\": \"ORVYN\""), "\"issues\" is not an array"},
      {replaced("\"issues\"", ",\"issues\""), "manifest.json: invalid JSON at byte"},
  };
  for (const auto& c : cases) {
    const auto m = read_manifest(c.text);
    ASSERT_FALSE(m) << c.error;
    EXPECT_NE(m.error().text.find(c.error), std::string::npos) << m.error().text;
    // The file's name leads each message, whether the JSON or a field is at fault.
    EXPECT_TRUE(m.error().text.starts_with("manifest.json: ")) << m.error().text;
  }
}

}  // namespace
}  // namespace vkt::inspect
