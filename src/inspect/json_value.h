#pragma once
// A JSON document in memory: what the archive reader parses from "manifest.json" and what it
// prints with --json. Numbers keep their text, so integers of any size read back exactly.
// Objects keep their members in order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vkt::inspect {

struct JsonNumber {
  std::string text;  // as written: an integer, or with a fraction or exponent
  std::optional<std::uint64_t> as_unsigned() const;
  std::optional<std::int64_t> as_signed() const;
  std::optional<double> as_double() const;
};

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value_(value) {}
  JsonValue(JsonNumber value) : value_(std::move(value)) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(std::string_view value) : value_(std::string(value)) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(Array value) : value_(std::move(value)) {}
  JsonValue(Object value) : value_(std::move(value)) {}

  static JsonValue number(std::uint64_t value);
  static JsonValue number(std::int64_t value);
  static JsonValue number(double value);  // null for NaN and infinities

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value_); }
  const bool* boolean() const { return std::get_if<bool>(&value_); }
  const JsonNumber* number() const { return std::get_if<JsonNumber>(&value_); }
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  const Array* array() const { return std::get_if<Array>(&value_); }
  const Object* object() const { return std::get_if<Object>(&value_); }
  // The member of an object; null when this is no object or has no such member.
  const JsonValue* find(std::string_view key) const;

  // The document on one line, strings escaped as the project's JSON writer does.
  std::string text() const;

 private:
  void append_to(std::string& out) const;
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, Array, Object> value_;
};

}  // namespace vkt::inspect
