#include "inspect/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vkt::inspect {
namespace {

// Valid documents read back to the same one-line text (strings re-escaped as the project's
// writer does), so each case shows both the reading and the values kept.
TEST(JsonReader, ReadsValidDocuments) {
  const struct {
    std::string in, text;
  } cases[] = {
      {"{}", "{}"},
      {" [ ] ", "[]"},
      {"null", "null"},
      {"true", "true"},
      {"-0", "-0"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5e-3", "1.5e-3"},
      {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})", R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})"},
      {"{\n\t\"k\" : \"v\"\r\n}", R"({"k":"v"})"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\u0008\u000c\u000a\u000d\u0009")"},
      {R"("\u00e9\u65e5\ud83d\ude00")", "\"é日😀\""},
      {"\"журнал_日志\"", "\"журнал_日志\""},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.in);
    ASSERT_TRUE(value) << c.in << ": " << value.error().text;
    EXPECT_EQ(value->text(), c.text) << c.in;
  }
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
  const struct {
    std::string in, error;
  } cases[] = {
      {"", "a value is missing"},
      {"{} {}", "content after the end of the document"},
      {"[1,]", "unexpected character"},
      {R"({"a":1,})", "a member name is missing"},
      {R"({'a':1})", "a member name is missing"},
      {R"({"a" 1})", "':' is missing"},
      {R"({"a":1,"a":2})", "the member \"a\" appears twice"},
      {"[1 2]", "',' or ']' is missing"},
      {"01", "leading zero"},
      {"1.", "no digits after its '.'"},
      {"1e", "no digits in its exponent"},
      {"-", "a number has no digits"},
      {"tru", "unexpected character"},
      {"\"abc", "a string is not closed"},
      {"\"a\nb\"", "control character"},
      {R"("\x")", "unknown escape"},
      {R"("\u12")", "cut short"},
      {R"("\ude00")", "lone low surrogate"},
      {R"("\ud83dx")", "not followed by its low surrogate"},
      {"\"\xff\"", "not UTF-8"},
      {"/* c */ 1", "unexpected character"},
      {std::string(65, '[') + std::string(65, ']'), "nested too deeply"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.in);
    ASSERT_FALSE(value) << c.in;
    EXPECT_NE(value.error().text.find(c.error), std::string::npos) << c.in << ": " << value.error().text;
  }
}

TEST(JsonReader, NumbersReadBackExactly) {
  const auto value = parse_json(R"([4294967296, 18446744073709551615, -5, 0.25, 1e400])");
  ASSERT_TRUE(value);
  const auto& items = *value->array();
  EXPECT_EQ(items[0].number()->as_unsigned(), 4294967296u);
  EXPECT_EQ(items[1].number()->as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(items[1].number()->as_signed(), std::nullopt);
  EXPECT_EQ(items[2].number()->as_signed(), -5);
  EXPECT_EQ(items[2].number()->as_unsigned(), std::nullopt);
  EXPECT_EQ(items[3].number()->as_double(), 0.25);
  EXPECT_EQ(items[3].number()->as_signed(), std::nullopt);
  EXPECT_EQ(items[4].number()->as_double(), std::nullopt);
}

// A member named twice is found through a hash set: a million members read at once, where a
// comparison with every earlier member would take hours (the ctest time limit stops that).
TEST(JsonReader, AMillionMembersAndTheirDuplicate) {
  constexpr size_t count = 1'000'000;
  std::string text = "{";
  for (size_t i = 0; i < count; ++i) text += "\"m" + std::to_string(i) + "\":0,";
  text.back() = '}';
  const auto value = parse_json(text);
  ASSERT_TRUE(value) << value.error().text;
  ASSERT_TRUE(value->object());
  EXPECT_EQ(value->object()->size(), count);
  text.back() = ',';
  text += "\"m999999\":1}";
  const auto twice = parse_json(text);
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().text.find("the member \"m999999\" appears twice"), std::string::npos) << twice.error().text;
}

// A small text of many tiny values is refused at the bound, not read into memory.
TEST(JsonReader, TheNumberOfValuesIsBounded) {
  const auto zeros = [](size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += "0,";
    text.back() = ']';
    return text;
  };
  // The array itself is one value.
  EXPECT_TRUE(parse_json(zeros(max_json_values - 1)));
  const auto over = parse_json(zeros(max_json_values));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().text.find("more than " + std::to_string(max_json_values) + " values"), std::string::npos)
      << over.error().text;
  EXPECT_FALSE(parse_json(zeros(8'000'000)));
}

}  // namespace
}  // namespace vkt::inspect
