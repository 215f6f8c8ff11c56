#include "privacy/detectors.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "privacy/addresses.h"

namespace vkt::privacy {

namespace {

constexpr std::size_t longest_address = 64;  // an IPv6 address with an IPv4 tail is 45

constexpr bool is_email_local(char16_t c) {
  return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool is_reserved_domain(std::string_view domain) {
  static constexpr std::array<std::string_view, 4> tlds = {".invalid", ".example", ".test", ".localhost"};
  static constexpr std::array<std::string_view, 3> names = {"example.com", "example.net", "example.org"};
  for (auto tld : tlds)
    if (domain.ends_with(tld)) return true;
  for (auto name : names)
    if (domain == name || (domain.ends_with(name) && domain[domain.size() - name.size() - 1] == '.')) return true;
  return false;
}

template <class Units>
class Scanner {
 public:
  Scanner(const Units& text, std::vector<Span>& out) : text_(text), n_(text.size()), out_(out) {}

  void run() {
    for (std::size_t i = 0; i < n_; ++i) {
      switch (text_[i]) {
        case '.': i = ipv4(i); break;
        case ':': i = colon(i); break;
        case '-': i = dash(i); break;
        case '@': i = email(i); break;
        default: break;
      }
    }
  }

 private:
  // The unit at i, 0 outside the text: a boundary like any other non-name character.
  char16_t at(std::size_t i) const { return i < n_ ? text_[i] : 0; }
  char16_t before(std::size_t i) const { return i > 0 ? text_[i - 1] : 0; }

  void emit(std::size_t begin, std::size_t end, Kind kind) {
    out_.push_back({begin, end, static_cast<std::uint32_t>(kind)});
  }

  // ASCII copy of [begin, end) (which the callers have checked is ASCII), for the parsers.
  std::string_view ascii(std::size_t begin, std::size_t end) {
    buffer_.clear();
    for (std::size_t i = begin; i < end; ++i) buffer_.push_back(static_cast<char>(text_[i]));
    return buffer_;
  }

  // At a '.': the dotted run of numbers around it.
  std::size_t ipv4(std::size_t dot) {
    std::size_t begin = dot;
    while (begin > 0 && is_digit(text_[begin - 1])) --begin;
    if (begin == dot) return dot;
    std::size_t end = dot;
    std::size_t numbers = 1;
    while (at(end) == '.' && is_digit(at(end + 1))) {
      ++end;
      while (is_digit(at(end))) ++end;
      ++numbers;
    }
    const char16_t left = before(begin);
    if (numbers == 1) return dot;
    if (numbers != 4 || is_alnum(left) || left == '.' || left == '_' || at(end) == '_' || end - begin > 15)
      return end - 1;
    if (auto address = parse_ipv4(ascii(begin, end)); address && is_public(*address)) emit(begin, end, Kind::ipv4);
    return end - 1;
  }

  // At a ':': an IPv6 address or a MAC address with colons.
  std::size_t colon(std::size_t colon) {
    std::size_t begin = colon;
    while (begin > 0 && (is_hex(text_[begin - 1]) || text_[begin - 1] == ':') && colon - begin < longest_address)
      --begin;
    std::size_t end = colon;
    while (end - begin < longest_address &&
           (is_hex(at(end)) || at(end) == ':' || (at(end) == '.' && is_digit(at(end + 1)))))
      ++end;
    const char16_t left = before(begin), right = at(end);
    // An identifier's neighbour (std::vector, a::b) or more of the same run: not an address.
    // On a refusal the scan goes on after this colon: the run may end in an IPv4 address.
    if (is_alnum(left) || left == '_' || left == '.' || is_alnum(right) || right == '_' || right == ':') return colon;
    if (hex_groups(begin, end, ':')) return end - 1;
    // "Reply from 2001:4860:4860::8888: time=12ms": a colon after the address is punctuation.
    if (at(end - 1) == ':' && at(end - 2) != ':' && end - 1 > colon) --end;
    const auto address = parse_ipv6(ascii(begin, end));
    if (!address) return colon;
    if (is_public(*address) && !word_like(begin, end)) emit(begin, end, Kind::ipv6);
    return end - 1;
  }

  // "dead::beef" parses but reads as two words: an address of letters only is not taken.
  bool word_like(std::size_t begin, std::size_t end) const {
    for (std::size_t i = begin; i < end; ++i)
      if (is_digit(text_[i])) return false;
    return true;
  }

  // A run of two-digit hex groups joined by `separator` over exactly [begin, end): six make a
  // MAC address, ten or more a DUID. True when it was one of those (masked or not).
  bool hex_groups(std::size_t begin, std::size_t end, char16_t separator) {
    const std::size_t length = end - begin;
    if ((length + 1) % 3 != 0) return false;
    const std::size_t groups = (length + 1) / 3;
    if (groups != 6 && groups < 10) return false;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t at_group = begin + 3 * g;
      if (!is_hex(text_[at_group]) || !is_hex(text_[at_group + 1])) return false;
      if (g + 1 < groups && text_[at_group + 2] != separator) return false;
    }
    if (groups == 6) {
      bool all_zero = true, all_ff = true;
      for (std::size_t g = 0; g < 6; ++g) {
        const char16_t a = ascii_lower(text_[begin + 3 * g]), b = ascii_lower(text_[begin + 3 * g + 1]);
        all_zero = all_zero && a == '0' && b == '0';
        all_ff = all_ff && a == 'f' && b == 'f';
      }
      if (!all_zero && !all_ff) emit(begin + 9, end, Kind::mac);
    } else {
      emit(begin + 6, end, Kind::duid);
    }
    return true;
  }

  // At a '-': a SID, or a MAC address or DUID with dashes.
  std::size_t dash(std::size_t dash) {
    if ((before(dash) | 0x20) == 's' && at(dash + 1) == '1' && at(dash + 2) == '-' && !is_alnum(before(dash - 1)))
      return sid(dash - 1);
    if (dash < 2 || !is_hex(text_[dash - 1]) || !is_hex(text_[dash - 2])) return dash;
    const std::size_t begin = dash - 2;
    std::size_t end = dash;
    while (end - begin < 128 && (is_hex(at(end)) || at(end) == '-')) ++end;
    const char16_t left = before(begin), right = at(end);
    if (is_alnum(left) || left == '-' || left == '_' || is_alnum(right) || right == '_') return end - 1;
    hex_groups(begin, end, '-');
    return end - 1;
  }

  // At the 'S' of "S-1-": the numbers after it.
  std::size_t sid(std::size_t s) {
    std::array<std::pair<std::size_t, std::size_t>, 16> numbers{};
    std::size_t count = 0, i = s + 2;
    while (count < numbers.size() && is_digit(at(i))) {
      const std::size_t start = i;
      while (is_digit(at(i)) && i - start < 10) ++i;
      numbers[count++] = {start, i};
      if (at(i) != '-' || !is_digit(at(i + 1))) break;
      ++i;
    }
    if (count == 0) return s + 1;
    const std::size_t end = numbers[count - 1].second;
    if (is_alnum(at(end)) || at(end) == '_' || at(end) == '-') return end - 1;
    auto is = [&](std::size_t k, std::string_view value) {
      return numbers[k].second - numbers[k].first == value.size() &&
             std::equal(value.begin(), value.end(), ascii(numbers[k].first, numbers[k].second).begin());
    };
    // numbers: 1 (revision), 5 (NT authority), 21, a, b, c[, RID]
    if (count >= 6 && is(0, "1") && is(1, "5") && is(2, "21")) emit(numbers[3].first, numbers[5].second, Kind::sid);
    return end - 1;
  }

  // At a '@': the local part before it, the domain after it.
  std::size_t email(std::size_t at_sign) {
    std::size_t begin = at_sign;
    while (begin > 0 && is_email_local(text_[begin - 1]) && at_sign - begin < 64) --begin;
    while (begin < at_sign && text_[begin] == '.') ++begin;
    if (begin == at_sign) return at_sign;
    // Labels of letters, digits and inner hyphens, joined by single dots.
    std::size_t end = at_sign + 1, labels = 0, last_label = end;
    while (end - at_sign < 256) {
      const std::size_t label = end;
      while (is_alnum(at(end)) || at(end) == '-') ++end;
      if (end == label || at(label) == '-' || at(end - 1) == '-') {
        end = label == at_sign + 1 ? label : label - 1;  // back before the dot that led here
        break;
      }
      ++labels;
      last_label = label;
      if (at(end) != '.' || !is_alnum(at(end + 1))) break;
      ++end;
    }
    if (labels < 2) return at_sign;
    if (end - last_label < 2) return end - 1;
    for (std::size_t i = last_label; i < end; ++i)
      if (!is_alpha(text_[i])) return end - 1;
    const std::string domain = ascii_lowercase(ascii(at_sign + 1, end));
    if (!is_reserved_domain(domain)) emit(begin, end, Kind::email);
    return end - 1;
  }

  const Units& text_;
  std::size_t n_;
  std::vector<Span>& out_;
  std::string buffer_;
};

}  // namespace

template <class Units>
void detect(const Units& text, std::vector<Span>& out) {
  Scanner<Units>(text, out).run();
}

template void detect(const Utf8Units&, std::vector<Span>&);
template void detect(const Utf16Units&, std::vector<Span>&);

std::vector<Span> detect(std::string_view bytes, Encoding encoding) {
  std::vector<Span> spans;
  if (encoding == Encoding::utf8) {
    detect(Utf8Units{bytes}, spans);
  } else {
    detect(Utf16Units{bytes}, spans);
  }
  return spans;
}

}  // namespace vkt::privacy
