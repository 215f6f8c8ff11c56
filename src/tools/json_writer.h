#pragma once
// A small JSON writer for one-line objects and arrays: keys and strings escaped as JSON requires
// (quote, backslash, control characters as \u00XX; other UTF-8 passed through, invalid bytes as
// U+FFFD so the output always parses), numbers in the shortest form that reads back the same,
// integers exactly (a 64-bit size too), nested objects and arrays built inside out.
#include <cstdint>
#include <string>
#include <string_view>

namespace vkt {

// `text` as a JSON string literal, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view text);
// The shortest decimal form of the number (0.1f reads "0.1", 0.1 too); null for NaN and
// infinities, which JSON cannot express.
std::string json_number(float value);
std::string json_number(double value);

class JsonArray;

class JsonObject {
 public:
  JsonObject& string(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, float value);
  JsonObject& number(std::string_view key, double value);
  JsonObject& integer(std::string_view key, std::int64_t value);
  JsonObject& unsigned_integer(std::string_view key, std::uint64_t value);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  JsonObject& object(std::string_view key, const JsonObject& value);
  JsonObject& array(std::string_view key, const JsonArray& value);
  // The object, "{...}", members in the order added.
  std::string text() const { return members_.empty() ? "{}" : members_ + "}"; }

 private:
  JsonObject& raw(std::string_view key, std::string_view json);
  std::string members_;  // "{" and the members so far, without the closing brace
};

class JsonArray {
 public:
  JsonArray& add(const JsonObject& value);
  JsonArray& add(std::string_view value);
  // The array, "[...]", elements in the order added.
  std::string text() const { return elements_.empty() ? "[]" : elements_ + "]"; }

 private:
  void separate();
  std::string elements_;  // "[" and the elements so far, without the closing bracket
};

}  // namespace vkt
