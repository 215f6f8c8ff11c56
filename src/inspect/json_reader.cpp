/*
 * Turns JSON text into a JsonValue tree by recursive descent, in one forward pass. The methods
 * share one cursor, at_: parse_value looks at the next character and hands over to the reader for
 * that kind, which leaves the cursor just past what it read. Objects and arrays call parse_value
 * again one level deeper, while the count of values runs across the whole document. The first
 * error ends the parse and is passed up through every level, so a caller gets a complete tree or
 * none.
 */
#include "inspect/json_reader.h"

#include <unordered_set>

#include "platform/utf8.h"

namespace vkt::inspect {
namespace {

// The outermost value has depth 0, so 64 arrays inside one another still pass if the innermost is
// empty, but a number inside it would be at depth 64 and is refused. Each level is a recursive
// call, so this also bounds the stack used.
constexpr int max_depth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<JsonValue> document() {
    VKT_TRY_ASSIGN(auto value, parse_value(0));
    skip_space();
    if (at_ != text_.size()) return error("content after the end of the document");
    return value;
  }

 private:
  // The offset is wherever the cursor stands at the call, counted from 0, so move at_ only after
  // deciding whether to report.
  std::unexpected<Error> error(std::string_view what) const {
    return fail("invalid JSON at byte " + std::to_string(at_) + ": " + std::string(what));
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Moves the cursor only on a match. Near the end substr gives a shorter piece, which cannot
  // equal the word, so no separate length check is needed.
  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Result<JsonValue> parse_value(int depth) {
    if (depth >= max_depth) return error("nested too deeply");
    // Containers count as well as what they hold: "[1,2]" is three values. Member names are not
    // counted.
    if (++values_ > max_json_values) return error("more than " + std::to_string(max_json_values) + " values");
    skip_space();
    if (at_ == text_.size()) return error("a value is missing");
    const char c = text_[at_];
    if (c == '{') return parse_object(depth);
    if (c == '[') return parse_array(depth);
    if (c == '"') {
      VKT_TRY_ASSIGN(auto s, parse_string());
      return JsonValue(std::move(s));
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
    // Only the letters are matched, so "truex" passes here and fails in the caller, which finds
    // 'x' where it expects a separator or the end.
    if (take("true")) return JsonValue(true);
    if (take("false")) return JsonValue(false);
    if (take("null")) return JsonValue(nullptr);
    return error("unexpected character");
  }

  Result<JsonValue> parse_object(int depth) {
    ++at_;
    JsonValue::Object members;
    std::unordered_set<std::string> names;
    skip_space();
    // An empty object is accepted only here. After a comma the loop insists on a name, which is
    // what refuses {"a":1,}.
    if (take("}")) return JsonValue(std::move(members));
    for (;;) {
      skip_space();
      if (at_ == text_.size() || text_[at_] != '"') return error("a member name is missing");
      VKT_TRY_ASSIGN(auto name, parse_string());
      if (!names.insert(name).second) return error("the member \"" + name + "\" appears twice");
      skip_space();
      if (!take(":")) return error("':' is missing after a member name");
      VKT_TRY_ASSIGN(auto value, parse_value(depth + 1));
      members.emplace_back(std::move(name), std::move(value));
      skip_space();
      if (take("}")) return JsonValue(std::move(members));
      if (!take(",")) return error("',' or '}' is missing in an object");
    }
  }

  Result<JsonValue> parse_array(int depth) {
    ++at_;
    JsonValue::Array items;
    skip_space();
    // As with objects, ']' straight after a comma is not accepted: parse_value meets it and
    // reports an unexpected character.
    if (take("]")) return JsonValue(std::move(items));
    for (;;) {
      VKT_TRY_ASSIGN(auto value, parse_value(depth + 1));
      items.push_back(std::move(value));
      skip_space();
      if (take("]")) return JsonValue(std::move(items));
      if (!take(",")) return error("',' or ']' is missing in an array");
    }
  }

  bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  void digits() {
    while (digit()) ++at_;
  }

  // Checks the grammar only and keeps the text. A number too large for a double, such as 1e999,
  // passes here and yields nothing later from as_double.
  Result<JsonValue> parse_number() {
    const size_t start = at_;
    take("-");
    // A first 0 must be the whole integer part: 0.5 and -0 pass, 01 does not.
    if (take("0")) {
      if (digit()) return error("a number has a leading zero");
    } else if (digit()) {
      digits();
    } else {
      return error("a number has no digits");
    }
    if (take(".")) {
      if (!digit()) return error("a number has no digits after its '.'");
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!take("+")) take("-");
      if (!digit()) return error("a number has no digits in its exponent");
      digits();
    }
    return JsonValue(JsonNumber{std::string(text_.substr(start, at_ - start))});
  }

  Result<unsigned> hex4() {
    // The cursor never passes the end of the text, so this subtraction cannot wrap.
    if (text_.size() - at_ < 4) return error("a \\u escape is cut short");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return error("a \\u escape has a character that is no hex digit");
    }
    return value;
  }

  Result<char32_t> escaped_code_point() {
    VKT_TRY_ASSIGN(const unsigned first, hex4());
    if (first >= 0xDC00 && first <= 0xDFFF) return error("a \\u escape is a lone low surrogate");
    if (first < 0xD800 || first > 0xDBFF) return static_cast<char32_t>(first);
    if (!take("\\u")) return error("a high surrogate is not followed by its low surrogate");
    VKT_TRY_ASSIGN(const unsigned second, hex4());
    if (second < 0xDC00 || second > 0xDFFF) return error("a high surrogate is not followed by its low surrogate");
    return static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  }

  Result<std::string> parse_string() {
    ++at_;
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) return error("a string is not closed");
      // As a signed char, a byte of 0x80 or more would compare below 0x20 and be refused as a
      // control character.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) return error("a string holds a control character");
      if (c == '\\') {
        ++at_;
        if (at_ >= text_.size()) return error("a string is not closed");
        const char e = text_[at_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            VKT_TRY_ASSIGN(const char32_t code_point, escaped_code_point());
            platform::utf8::append(out, code_point);
            break;
          }
          // Steps back so that the error names the position of the unknown letter, not the one
          // after it.
          default: --at_; return error("a string has an unknown escape");
        }
        continue;
      }
      const auto [code_point, used] = platform::utf8::decode(text_, at_);
      if (code_point < 0) return error("a string holds bytes that are not UTF-8");
      out.append(text_.substr(at_, used));
      at_ += used;
    }
  }

  // A view: the text must outlive the parser, but the finished tree owns copies of its strings.
  std::string_view text_;
  size_t at_ = 0;
  size_t values_ = 0;
};

}  // namespace

Result<JsonValue> parse_json(std::string_view text) { return Parser(text).document(); }

}  // namespace vkt::inspect
