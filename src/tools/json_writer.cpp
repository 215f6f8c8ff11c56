/*
 * Builds a JSON object by appending to one string: each member first passes through key(), which
 * writes the separator and name, and then its value follows.
 */
#include "tools/json_writer.h"

#include <charconv>
#include <cmath>

#include "platform/utf.h"

namespace vkt {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : platform::utf8_lossy(text)) {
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

std::string json_number(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

void JsonObject::key(std::string_view name) {
  // The first member opens the object, later ones add a comma; text() supplies the closing brace.
  members_.push_back(members_.empty() ? '{' : ',');
  append_json_string(members_, name);
  members_.push_back(':');
}

JsonObject& JsonObject::string(std::string_view key, std::string_view value) {
  this->key(key);
  append_json_string(members_, value);
  return *this;
}

JsonObject& JsonObject::number(std::string_view key, float value) {
  this->key(key);
  members_.append(json_number(value));
  return *this;
}

}  // namespace vkt
