/*
 * Writes and parses the seal's text header. Writing takes two steps because the MAC is over the
 * header's own text: header_before_mac gives the bytes to authenticate, and finish_header appends
 * the MAC computed from them. Parsing moves a single Lines cursor, shared by parse_header and
 * parse_stanza, so a stanza's body is consumed before the next stanza or the MAC line is looked
 * for. A fault marked as cut comes only from Lines running out of line feeds.
 */
#include "seal/age_header.h"

#include <algorithm>
#include <string_view>

#include "seal/base64.h"

namespace vkt::seal {
namespace {

constexpr size_t column_limit = 64;
constexpr std::string_view stanza_mark = "-> ";
constexpr std::string_view mac_mark = "---";

// Visible ASCII only. Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above
// 0x7e).
bool is_argument(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7e; });
}

std::unexpected<HeaderFault> malformed(std::string text) { return std::unexpected(HeaderFault{std::move(text), false}); }

// The header's lines, one at a time, each without its line feed.
class Lines {
 public:
  explicit Lines(std::span<const unsigned char> bytes)
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}
  size_t position() const { return position_; }
  size_t number() const { return number_; }
  // Text without a line feed is not a line, even at the very end of the bytes; position and number
  // then stay as they were. The view returned points into the caller's bytes.
  std::expected<std::string_view, HeaderFault> next() {
    const size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos)
      return std::unexpected(HeaderFault{"the header ends without its MAC line", true});
    const std::string_view line = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++number_;
    return line;
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
  size_t number_ = 0;
};

std::string line_fault(const Lines& lines, std::string_view what) {
  return "line " + std::to_string(lines.number()) + " of the header " + std::string(what);
}

// The caller has checked that argument_line starts with the stanza mark. Two spaces in a row or a
// space at the end make an empty argument, which is refused, so a parsed stanza has at least one
// argument.
std::expected<Stanza, HeaderFault> parse_stanza(std::string_view argument_line, Lines& lines) {
  Stanza stanza;
  for (std::string_view rest = argument_line.substr(stanza_mark.size());;) {
    const size_t space = rest.find(' ');
    const std::string_view argument = rest.substr(0, space);
    if (!is_argument(argument)) return malformed(line_fault(lines, "holds an empty or invalid stanza argument"));
    stanza.arguments.emplace_back(argument);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  std::string body;
  // Only a line under 64 columns ends the body. A 48-byte body is exactly 64 characters, so an
  // empty line must follow it; without that line the next stanza would be taken for body text and
  // refused.
  for (;;) {
    const auto line = lines.next();
    if (!line) return std::unexpected(line.error());
    if (line->size() > column_limit || !std::ranges::all_of(*line, is_base64_character))
      return malformed(line_fault(lines, "is no body line of a stanza"));
    body += *line;
    if (line->size() < column_limit) break;
  }
  auto decoded = decode_base64(body);
  if (!decoded) return malformed(line_fault(lines, "ends a stanza body that is not canonical base64"));
  stanza.body = std::move(*decoded);
  return stanza;
}

}  // namespace

// Arguments are written as given, so they must be non-empty visible ASCII for parse_stanza to read
// them back.
std::string header_before_mac(std::span<const Stanza> stanzas) {
  std::string header(version_line);
  for (const auto& stanza : stanzas) {
    header += "->";
    for (const auto& argument : stanza.arguments) header += " " + argument;
    header += '\n';
    const std::string body = encode_base64(stanza.body);
    // Full lines, then one shorter line, which is empty when the body fills its last line.
    for (size_t at = 0;; at += column_limit) {
      const std::string_view line = std::string_view(body).substr(std::min(at, body.size()), column_limit);
      header.append(line) += '\n';
      if (line.size() < column_limit) break;
    }
  }
  return header += mac_mark;
}

std::string finish_header(std::string before_mac, std::span<const unsigned char, 32> mac) {
  return before_mac.append(" ").append(encode_base64(mac)).append("\n");
}

std::expected<ParsedHeader, HeaderFault> parse_header(std::span<const unsigned char> bytes) {
  Lines lines(bytes);
  const auto first = lines.next();
  if (!first) return std::unexpected(first.error());
  // Lines drops the line feed and version_line includes it, so it is put back for the comparison.
  if (std::string(*first) + "\n" != version_line) {
    if (first->starts_with(any_version)) return malformed("the seal has another version of the format than v1");
    return malformed("the file does not begin with the seal's version line");
  }
  ParsedHeader header;
  for (;;) {
    // Taken before next() moves the cursor, because mac_covers is counted from the start of the
    // MAC line.
    const size_t line_start = lines.position();
    const auto line = lines.next();
    if (!line) return std::unexpected(line.error());
    if (line->starts_with(stanza_mark)) {
      auto stanza = parse_stanza(*line, lines);
      if (!stanza) return std::unexpected(stanza.error());
      header.stanzas.push_back(std::move(*stanza));
      continue;
    }
    if (!line->starts_with(mac_mark)) return malformed(line_fault(lines, "is neither a stanza nor the MAC line"));
    if (header.stanzas.empty()) return malformed("the header has no recipient stanza");
    const std::string_view encoded = line->substr(mac_mark.size());
    // 44 is the space plus 43 characters: 32 bytes are 256 bits, or 42 full groups of six and one
    // partial.
    const auto mac = encoded.starts_with(' ') && encoded.size() == 44 ? decode_base64(encoded.substr(1)) : std::nullopt;
    if (!mac || mac->size() != header.mac.size()) return malformed("the header's MAC line is malformed");
    std::ranges::copy(*mac, header.mac.begin());
    // Ends right after the dashes, the same bytes that header_before_mac produces; the space is
    // not covered.
    header.mac_covers = line_start + mac_mark.size();
    header.length = lines.position();
    return header;
  }
}

}  // namespace vkt::seal
