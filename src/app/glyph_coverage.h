#pragma once
// Which characters the font atlas holds. The atlas starts with the characters every text of the
// window can need and grows when a text brings a new one (a user name in an archive path), so
// start-up never rasterises a whole CJK font.
#include <set>
#include <string_view>
#include <vector>

namespace vkt {

class GlyphCoverage {
 public:
  enum class Base { printable_ascii, latin_and_russian };
  // Printable ASCII; with the default base also Latin-1 and the Russian alphabet.
  explicit GlyphCoverage(Base base = Base::latin_and_russian);

  void add_range(char32_t first, char32_t last);
  // Takes in every printable character of the UTF-8 text; true when one of them was new.
  bool add_text(std::string_view utf8);
  bool contains(char32_t codepoint) const { return codepoints_.contains(codepoint); }
  std::size_t size() const { return codepoints_.size(); }
  const std::set<char32_t>& characters() const { return codepoints_; }

  // Inclusive first/last pairs, ended by a zero: the form the font rasteriser takes.
  std::vector<char32_t> ranges() const;

 private:
  std::set<char32_t> codepoints_;
};

// The code points of UTF-8 text; an invalid sequence gives U+FFFD.
std::vector<char32_t> code_points(std::string_view utf8);

}  // namespace vkt
