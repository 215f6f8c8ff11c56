#pragma once
// Many literals found in one pass over bytes (Aho-Corasick, compiled to a table of transitions
// over the classes of bytes the literals use), ASCII letters in either case. A literal is bytes:
// the caller adds the UTF-8 and the UTF-16LE form of a value as two literals. Letters beyond
// ASCII match in the case they were given. The folding is by byte, so in UTF-16LE the high byte
// of a character beyond ASCII folds too (U+0441 matches U+0461): a rare extra mask, never a
// missed one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vkt::privacy {

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last
  std::uint32_t tag = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// Leftmost-longest: of spans that overlap, the one that begins first and, among those, the
// longest stays; `spans` ends up sorted and without overlaps.
void keep_leftmost_longest(std::vector<Span>& spans);

class LiteralMatcher {
 public:
  // Each literal's id is its order of addition. Empty literals are left out (their id is still
  // used up); a literal added twice matches as the first.
  explicit LiteralMatcher(std::span<const std::string_view> literals);

  bool empty() const { return states_ == 0; }
  // Appends every occurrence of every literal in `text`, overlapping ones included, each as the
  // span of bytes with the literal's id as its tag, in order of their ends.
  void find_all(std::string_view text, std::vector<Span>& out) const;

 private:
  static constexpr std::uint32_t has_output = 0x8000'0000u;

  std::size_t classes_ = 1;
  std::size_t states_ = 0;
  std::uint8_t class_of_[256] = {};
  // transitions_[state * classes_ + class]: the next state, with has_output set where that
  // state or one of its suffixes ends a literal.
  std::vector<std::uint32_t> transitions_;
  std::vector<std::int32_t> literal_at_;     // the literal ending exactly at a state, or -1
  std::vector<std::uint32_t> output_link_;   // the longest proper suffix state that ends one
  std::vector<std::uint32_t> lengths_;       // of each literal
};

}  // namespace vkt::privacy
