/*
 * Compiles a set of byte strings into one transition table and scans text with it, one lookup per
 * byte. The constructor gives bytes their classes, grows a trie, then completes it breadth first
 * with failure and output links; find_all only reads the result, and follows output links just at
 * states flagged has_output. keep_leftmost_longest does not depend on the matcher: it reduces a
 * list of spans to a disjoint one.
 */
#include "privacy/literal_matcher.h"

#include <algorithm>
#include <deque>

#include "privacy/text_units.h"

namespace vkt::privacy {

void keep_leftmost_longest(std::vector<Span>& spans) {
  std::ranges::sort(spans, [](const Span& a, const Span& b) {
    // At equal starts the longer span sorts first, so the pass below meets the winner first:
    // [2,5), [2,8), [6,9) sort to [2,8), [2,5), [6,9), and only [2,8) stays.
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::size_t kept = 0;
  for (const Span& span : spans) {
    if (kept > 0 && span.begin < spans[kept - 1].end) continue;
    spans[kept++] = span;
  }
  spans.resize(kept);
}

namespace {
constexpr std::uint32_t no_state = 0xFFFF'FFFFu;
}

LiteralMatcher::LiteralMatcher(std::span<const std::string_view> literals) {
  // Classes: 0 for every byte no literal uses, one for each other byte (both cases of a letter
  // share one), so the table's rows stay short.
  auto fold = [](unsigned char byte) { return static_cast<unsigned char>(ascii_lower(byte)); };
  for (std::string_view literal : literals)
    for (char c : literal) {
      const unsigned char byte = fold(static_cast<unsigned char>(c));
      if (class_of_[byte] == 0) class_of_[byte] = static_cast<std::uint8_t>(classes_++);
    }
  for (int upper = 'A'; upper <= 'Z'; ++upper) class_of_[upper] = class_of_[upper | 0x20];

  // The trie, its missing edges no_state for now.
  std::vector<std::uint32_t> trie(classes_, no_state);
  std::vector<std::int32_t> literal_at{-1};
  for (std::size_t id = 0; id < literals.size(); ++id) {
    lengths_.push_back(static_cast<std::uint32_t>(literals[id].size()));
    if (literals[id].empty()) continue;
    std::uint32_t state = 0;
    for (char c : literals[id]) {
      const std::size_t slot = state * classes_ + class_of_[static_cast<unsigned char>(c)];
      if (trie[slot] == no_state) {
        trie[slot] = static_cast<std::uint32_t>(literal_at.size());
        literal_at.push_back(-1);
        trie.resize(trie.size() + classes_, no_state);
      }
      state = trie[slot];
    }
    // Literals that differ only in ASCII case end at the same state; the lowest id keeps it.
    if (literal_at[state] < 0) literal_at[state] = static_cast<std::int32_t>(id);
  }
  // states_ stays 0 here, so empty() holds and find_all returns before it touches the missing
  // table.
  if (literal_at.size() == 1) return;  // nothing to find

  // Breadth first: each state's failure link, then its missing edges taken from that link's.
  const std::size_t count = literal_at.size();
  std::vector<std::uint32_t> failure(count, 0);
  output_link_.assign(count, no_state);
  std::vector<bool> outputs(count, false);
  std::deque<std::uint32_t> queue;
  for (std::size_t k = 0; k < classes_; ++k) {
    if (trie[k] == no_state) {
      trie[k] = 0;
    } else {
      queue.push_back(trie[k]);
    }
  }
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    const std::uint32_t link = failure[state];
    // The link is a shallower state, dequeued earlier, so its own output link is final. The root's
    // is no_state, which ends each chain.
    output_link_[state] = literal_at[link] >= 0 ? link : output_link_[link];
    outputs[state] = literal_at[state] >= 0 || output_link_[state] != no_state;
    for (std::size_t k = 0; k < classes_; ++k) {
      std::uint32_t& next = trie[state * classes_ + k];
      if (next == no_state) {
        // With "ab" and "bc", state "ab" has no edge for 'c'; it takes the one of its link "b" and
        // so reaches "bc" without backing up in the text.
        next = trie[link * classes_ + k];
      } else {
        failure[next] = trie[link * classes_ + k];
        queue.push_back(next);
      }
    }
  }
  // Flagged only now, because the loop above uses these entries as plain row indices.
  for (std::uint32_t& next : trie)
    if (outputs[next]) next |= has_output;
  transitions_ = std::move(trie);
  literal_at_ = std::move(literal_at);
  states_ = count;
}

void LiteralMatcher::find_all(std::string_view text, std::vector<Span>& out) const {
  if (empty()) return;
  const std::uint32_t* table = transitions_.data();
  const std::size_t classes = classes_;
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    state = table[(state & ~has_output) * classes + class_of_[static_cast<unsigned char>(text[i])]];
    if ((state & has_output) == 0) continue;
    for (std::uint32_t s = state & ~has_output; s != no_state; s = output_link_[s]) {
      const std::int32_t id = literal_at_[s];
      if (id < 0) continue;
      const std::size_t end = i + 1;
      out.push_back({end - lengths_[static_cast<std::size_t>(id)], end, static_cast<std::uint32_t>(id)});
    }
  }
}

}  // namespace vkt::privacy
