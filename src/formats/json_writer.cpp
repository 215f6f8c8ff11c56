/*
 * Builds JSON by appending to a string that stays unclosed while members or elements are added.
 * The opening bracket or a comma is written before each new item, so no trailing comma can arise,
 * and the closing bracket comes only when the text is taken or nested in another value. An array
 * filled in place borrows its parent's string and hands it back through close().
 */
#include "formats/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/utf8.h"

namespace vkt {
namespace {

template <class Number>
std::string shortest(Number value) {
  if (!std::isfinite(value)) return "null";
  // The longest shortest form of a double, such as -2.2250738585072014e-308, has 24 characters, so
  // the conversion fits.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : platform::utf8_lossy(text)) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append("\\u00").push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xf]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string json_number(float value) { return shortest(value); }
std::string json_number(double value) { return shortest(value); }

void JsonObject::start_member(std::string_view key) {
  members_.push_back(members_.empty() ? '{' : ',');
  append_json_string(members_, key);
  members_.push_back(':');
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
  start_member(key);
  members_.append(json);
  return *this;
}

void JsonObject::append_to(std::string& out) const {
  if (members_.empty())
    out.append("{}");
  else
    out.append(members_).push_back('}');
}

// Closes the object's own string and gives it away without a copy, so the object is spent
// afterwards.
std::string JsonObject::text() && {
  if (members_.empty()) return "{}";
  members_.push_back('}');
  return std::move(members_);
}

JsonObject& JsonObject::string(std::string_view key, std::string_view value) {
  std::string quoted;
  append_json_string(quoted, value);
  return raw(key, quoted);
}

// The float is not widened first: as a double, 0.1f would read 0.10000000149011612.
JsonObject& JsonObject::number(std::string_view key, float value) { return raw(key, json_number(value)); }
JsonObject& JsonObject::number(std::string_view key, double value) { return raw(key, json_number(value)); }
JsonObject& JsonObject::integer(std::string_view key, std::int64_t value) { return raw(key, std::to_string(value)); }
JsonObject& JsonObject::unsigned_integer(std::string_view key, std::uint64_t value) {
  return raw(key, std::to_string(value));
}
JsonObject& JsonObject::boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
JsonObject& JsonObject::null(std::string_view key) { return raw(key, "null"); }
JsonObject& JsonObject::object(std::string_view key, const JsonObject& value) {
  start_member(key);
  value.append_to(members_);
  return *this;
}

JsonObject& JsonObject::array(std::string_view key, const JsonArray& value) {
  start_member(key);
  if (value.elements_.empty())
    members_.append("[]");
  else
    members_.append(value.elements_).push_back(']');
  return *this;
}

// Compared with start_ and not with empty, as the string may already hold the parent's text: after
// {"a": start_ is 5, so the first element gets "[" and the next ones ",".
void JsonArray::separate() { elements_.push_back(elements_.size() == start_ ? '[' : ','); }

std::string JsonArray::close() && {
  if (elements_.size() == start_)
    elements_.append("[]");
  else
    elements_.push_back(']');
  return std::move(elements_);
}

JsonArray& JsonArray::add(const JsonObject& value) {
  separate();
  value.append_to(elements_);
  return *this;
}

JsonArray& JsonArray::add(std::string_view value) {
  separate();
  append_json_string(elements_, value);
  return *this;
}

}  // namespace vkt
