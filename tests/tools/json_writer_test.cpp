// The JSON writer against the rules of JSON strings and numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "formats/json_writer.h"

namespace vkt {
namespace {

TEST(JsonWriter, StringsAreEscapedAsJsonRequires) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\Users\x)", R"("C:\\Users\\x")"},
      {"tab\tline\nreturn\r", R"("tab\u0009line\u000areturn\u000d")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x1b[0m\x1f", R"("\u001b[0m\u001f")"},
      {"del\x7f stays", "\"del\x7f stays\""},
      {"日志 Журнал 'ok' /", "\"日志 Журнал 'ok' /\""},
      {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},  // invalid UTF-8 would make the line unreadable
  };
  for (const auto& [text, json] : cases) {
    // The text already there must survive, which shows that the function appends and does not
    // overwrite.
    std::string out = "x";
    append_json_string(out, text);
    EXPECT_EQ(out, "x" + json) << text;
  }
}

TEST(JsonWriter, NumbersInTheirShortestForm) {
  // The shortest digits that read back as the same float: widened to double first, 0.1f would
  // print as 0.10000000149011612. NaN and infinity have no JSON number and become null. The
  // exponent form 1e-07 is valid JSON.
  const std::pair<float, std::string> cases[] = {
      {0.1f, "0.1"}, {0.0f, "0"},   {0.25f, "0.25"}, {0.75f, "0.75"}, {0.95f, "0.95"},
      {1.0f, "1"},   {-1.0f, "-1"}, {0.8f, "0.8"},   {1e-7f, "1e-07"},
      {std::numeric_limits<float>::quiet_NaN(), "null"}, {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_number(value), text) << value;
  // Durations in seconds are doubles: a millisecond count reads back as written.
  const std::pair<double, std::string> doubles[] = {
      {0.1, "0.1"}, {1.5, "1.5"}, {12.345, "12.345"}, {0.0, "0"}, {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& [value, text] : doubles) EXPECT_EQ(json_number(value), text) << value;
}

TEST(JsonWriter, IntegersBooleansAndNullAreExact) {
  // The edge values would show a detour through a narrower or floating type: 5 << 32 is
  // 21474836480, past 32 bits, and 0xFFFFFFFF must come out as 4294967295, not -1.
  EXPECT_EQ(JsonObject()
                .integer("exit", -1)
                .integer("min", std::numeric_limits<std::int64_t>::min())
                .unsigned_integer("size", std::uint64_t{5} << 32)  // past 4 GiB, no float rounding
                .unsigned_integer("crc", 0xFFFFFFFFu)
                .boolean("yes", true)
                .boolean("no", false)
                .null("nothing")
                .text(),
            R"({"exit":-1,"min":-9223372036854775808,"size":21474836480,"crc":4294967295,"yes":true,"no":false,)"
            R"("nothing":null})");
}

TEST(JsonWriter, ObjectsAndArraysNest) {
  EXPECT_EQ(JsonArray().text(), "[]");
  JsonArray entries;
  // An empty object added to an array still counts as an element and prints as {}.
  entries.add(JsonObject().string("name", "a\\b").unsigned_integer("size", 3)).add(JsonObject());
  const JsonObject inner = JsonObject().array("args", JsonArray().add("/fo").add("list \"q\"")).array("none", JsonArray());
  EXPECT_EQ(JsonObject().integer("format", 1).object("windows", inner).array("entries", entries).text(),
            R"({"format":1,"windows":{"args":["/fo","list \"q\""],"none":[]},"entries":[{"name":"a\\b","size":3},{}]})");

  // Arrays filled in place, first or between other members, empty or not; the text moved out.
  JsonObject filled;
  // The callback receives the array of the member being written. Commas must come out right
  // whether it adds two values or none, and for the member that follows an empty array.
  filled.array("first", [](JsonArray& a) { a.add("v"); })
      .array("in_place", [](JsonArray& a) { a.add("x").add(JsonObject().boolean("y", true)); })
      .array("empty", [](JsonArray&) {})
      .null("z");
  // Reading the text from a named object leaves it intact, which the next line depends on.
  EXPECT_EQ(filled.text(), R"({"first":["v"],"in_place":["x",{"y":true}],"empty":[],"z":null})");
  // This call may take the string out of the object, so it has to be the last use of it.
  EXPECT_EQ(std::move(filled).text(), R"({"first":["v"],"in_place":["x",{"y":true}],"empty":[],"z":null})");
  // Reserving room must add nothing to the text.
  EXPECT_EQ(JsonObject().reserve(100).text(), "{}");
}

TEST(JsonWriter, ObjectsKeepTheirMembersInOrder) {
  EXPECT_EQ(JsonObject().text(), "{}");
  // Members come out in the order of the calls, not sorted: "text" stays after "fraction".
  EXPECT_EQ(JsonObject().string("event", "progress").number("fraction", 0.1f).string("text", "a\"b").text(),
            R"({"event":"progress","fraction":0.1,"text":"a\"b"})");
  // Keys are escaped like values; an unescaped quote would end the key early.
  EXPECT_EQ(JsonObject().string("k\"ey", "v").text(), R"({"k\"ey":"v"})");
}

}  // namespace
}  // namespace vkt
