#pragma once
// A small JSON writer for one-line objects and arrays: keys and strings escaped as JSON requires
// (quote, backslash, control characters as \u00XX; other UTF-8 passed through, invalid bytes as
// U+FFFD so the output always parses), numbers in the shortest form that reads back the same,
// integers exactly (a 64-bit size too), nested objects and arrays built inside out.
#include <concepts>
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
  // An array member whose elements `fill` adds straight into this object's text: a large
  // array is never held twice.
  template <std::invocable<JsonArray&> Fill>
  JsonObject& array(std::string_view key, Fill&& fill);
  // Room for this many bytes of text, for an object whose size is known roughly.
  JsonObject& reserve(std::size_t bytes) {
    members_.reserve(bytes);
    return *this;
  }
  // The object, "{...}", members in the order added.
  std::string text() const& { return members_.empty() ? "{}" : members_ + "}"; }
  std::string text() &&;

 private:
  friend class JsonArray;
  JsonObject& raw(std::string_view key, std::string_view json);
  // Opens a member: "{" or ",", the key and ":".
  void start_member(std::string_view key);
  void append_to(std::string& out) const;
  std::string members_;  // "{" and the members so far, without the closing brace
};

class JsonArray {
 public:
  JsonArray() = default;
  JsonArray& add(const JsonObject& value);
  JsonArray& add(std::string_view value);
  // The array, "[...]", elements in the order added.
  std::string text() const { return elements_.empty() ? "[]" : elements_ + "]"; }

 private:
  friend class JsonObject;
  // An array written at the end of `text`, which close() gives back with the array.
  explicit JsonArray(std::string&& text) : elements_(std::move(text)), start_(elements_.size()) {}
  std::string close() &&;
  void separate();
  std::string elements_;  // "[" and the elements so far, without the closing bracket
  std::size_t start_ = 0;  // where the array begins in elements_
};

template <std::invocable<JsonArray&> Fill>
JsonObject& JsonObject::array(std::string_view key, Fill&& fill) {
  start_member(key);
  JsonArray elements(std::move(members_));
  std::forward<Fill>(fill)(elements);
  members_ = std::move(elements).close();
  return *this;
}

}  // namespace vkt
