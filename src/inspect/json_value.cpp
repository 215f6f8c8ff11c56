/*
 * Converts numbers between JSON text and C++ types, finds members and writes a value tree back as
 * text. Writing goes depth first, with every level appending to the same string.
 */
#include "inspect/json_value.h"

#include <charconv>
#include <cmath>

#include "formats/json_writer.h"

namespace vkt::inspect {
namespace {

// The number must use up the whole text: read as an integer, "1.5" stops at the '.' and gives
// nothing. So do "1e3", a value out of range and, for unsigned types, any minus sign.
template <class T>
std::optional<T> parse_whole(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> JsonNumber::as_unsigned() const { return parse_whole<std::uint64_t>(text); }
std::optional<std::int64_t> JsonNumber::as_signed() const { return parse_whole<std::int64_t>(text); }
std::optional<double> JsonNumber::as_double() const { return parse_whole<double>(text); }

JsonValue JsonValue::number(std::uint64_t value) { return JsonNumber{std::to_string(value)}; }
JsonValue JsonValue::number(std::int64_t value) { return JsonNumber{std::to_string(value)}; }
JsonValue JsonValue::number(double value) {
  if (!std::isfinite(value)) return {};
  // The shortest text that reads back as the same double takes at most 24 characters, so the
  // buffer cannot run out and the error code needs no check.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return JsonNumber{std::string(buffer, end)};
}

const JsonValue* JsonValue::find(std::string_view key) const {
  const Object* members = object();
  if (!members) return nullptr;
  // A linear search in which the first match wins. The pointer leads into this value and lasts
  // only while the object is unchanged.
  for (const auto& [name, value] : *members)
    if (name == key) return &value;
  return nullptr;
}

std::string JsonValue::text() const {
  std::string out;
  append_to(out);
  return out;
}

void JsonValue::append_to(std::string& out) const {
  if (is_null()) {
    out += "null";
  } else if (const bool* b = boolean()) {
    out += *b ? "true" : "false";
  } else if (const JsonNumber* n = number()) {
    out += n->text;
  } else if (const std::string* s = string()) {
    append_json_string(out, *s);
  } else if (const Array* items = array()) {
    out += '[';
    for (size_t i = 0; i < items->size(); ++i) {
      if (i) out += ',';
      (*items)[i].append_to(out);
    }
    out += ']';
  } else if (const Object* members = object()) {
    out += '{';
    for (size_t i = 0; i < members->size(); ++i) {
      if (i) out += ',';
      append_json_string(out, (*members)[i].first);
      out += ':';
      (*members)[i].second.append_to(out);
    }
    out += '}';
  }
}

}  // namespace vkt::inspect
