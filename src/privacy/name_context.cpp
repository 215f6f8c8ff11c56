#include "privacy/name_context.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vkt::privacy {

bool is_short_or_common(std::string_view utf8) {
  static constexpr std::array<std::string_view, 22> common = {
      "admin",  "administrator", "computer", "default", "desktop", "domain", "guest",     "home",
      "laptop", "local",         "office",   "owner",   "public",  "root",   "server",    "service",
      "support", "system",       "test",     "user",    "users",   "workgroup"};
  return code_points(utf8) <= 5 || std::ranges::find(common, ascii_lowercase(utf8)) != common.end();
}

namespace {

// What may stand before a DOMAIN in DOMAIN\name: white space, a line end, punctuation.
constexpr bool is_separator(char16_t c) {
  return c <= ' ' || std::u16string_view(u"\\/:;,\"'([{<=|").find(c) != std::u16string_view::npos;
}

// Lowercase UTF-8 of text[begin, end), for comparing with the values.
template <class Units>
std::string lower_text(const Units& text, std::size_t begin, std::size_t end) {
  if constexpr (Units::unit_bytes == 1) {
    return ascii_lowercase(text.bytes.substr(begin, end - begin));
  } else {
    return ascii_lowercase(utf8_from_utf16le(text.bytes.substr(2 * begin, 2 * (end - begin))));
  }
}

// Whether the ASCII `word` ends just before `end`, in any case, with no letter or digit before it.
template <class Units>
bool word_before(const Units& text, std::size_t end, std::string_view word) {
  if (end < word.size()) return false;
  const std::size_t begin = end - word.size();
  for (std::size_t i = 0; i < word.size(); ++i)
    if (ascii_lower(text[begin + i]) != static_cast<unsigned char>(word[i])) return false;
  return begin == 0 || !is_alnum(text[begin - 1]);
}

}  // namespace

template <class Units>
bool stands_as_name(const Units& text, std::size_t begin, std::size_t end, std::span<const std::string> qualifiers) {
  const std::size_t n = text.size();
  if (end < n) {
    const char16_t next = text[end];
    if (is_alnum(next) || next == '_' || next == '-') return false;
    if (next == '.' && end + 1 < n && is_alnum(text[end + 1])) return false;
  }
  if (begin == 0) return false;
  const char16_t previous = text[begin - 1];
  if (previous == '\\' || previous == '/') {
    // A backslash may be doubled, as JSON and C strings write it ("C:\\Users\\root").
    std::size_t separator = begin - 1;
    if (previous == '\\' && separator > 0 && text[separator - 1] == '\\') --separator;
    if (word_before(text, separator, "users") || (previous == '/' && word_before(text, separator, "home"))) return true;
    if (previous != '\\') return false;
    std::size_t start = separator;
    while (start > 0 && !is_separator(text[start - 1])) --start;
    if (start == separator) return false;
    return std::ranges::find(qualifiers, lower_text(text, start, separator)) != qualifiers.end();
  }
  // A label: "User: root", "User name: root", "Account Name:\t\troot", "user=root".
  std::size_t at = begin;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  if (at == 0 || (text[at - 1] != ':' && text[at - 1] != '=')) return false;
  --at;
  while (at > 0 && text[at - 1] == ' ') --at;
  static constexpr std::array<std::string_view, 5> labels = {"user", "user name", "username", "account name", "account"};
  return std::ranges::any_of(labels, [&](std::string_view label) { return word_before(text, at, label); });
}

template bool stands_as_name(const Utf8Units&, std::size_t, std::size_t, std::span<const std::string>);
template bool stands_as_name(const Utf16Units&, std::size_t, std::size_t, std::span<const std::string>);

}  // namespace vkt::privacy
