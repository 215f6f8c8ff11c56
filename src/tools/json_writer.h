#pragma once
// A small JSON writer for one-line objects: keys and strings escaped as JSON requires (quote,
// backslash, control characters as \u00XX; other UTF-8 passed through, invalid bytes as
// U+FFFD so the output always parses), numbers in the shortest form that reads back the same.
#include <string>
#include <string_view>

namespace vkt {

// `text` as a JSON string literal, quotes included, appended to `out`.
void append_json_string(std::string& out, std::string_view text);
// The shortest decimal form of the float (0.1f reads "0.1"); null for NaN and infinities,
// which JSON cannot express.
std::string json_number(float value);

class JsonObject {
 public:
  JsonObject& string(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, float value);
  // The object, "{...}", members in the order added.
  std::string text() const { return members_.empty() ? "{}" : members_ + "}"; }

 private:
  void key(std::string_view name);
  std::string members_;  // "{" and the members so far, without the closing brace
};

}  // namespace vkt
