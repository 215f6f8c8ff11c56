#pragma once
// Masking a package's entries as they are packed: one per run, made from the harvested values,
// the added words and the user's key. Each entry's data is masked on the compressing threads by
// a filter that the entry's first bytes tell what to do: text (UTF-8, or UTF-16LE with or
// without its byte-order mark) is masked line by line; an event log is rewritten in place, same
// length, so that it stays one; anything else (a database, an image) is packed as it is and
// only counted for the values it holds. Entry names are masked too.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "privacy/masker.h"
#include "zip/block_filter.h"

namespace vkt {

// A binary entry that holds given values, which it carries out unmasked.
struct UnmaskedEntry {
  std::string name;  // masked
  std::uint64_t values = 0;
};

struct MaskingTally {
  privacy::KindCounts counts{};  // by kind
  std::size_t masked = 0;        // entries masked
  std::size_t scanned = 0;       // entries packed as they are, only counted
  std::vector<UnmaskedEntry> unmasked;
};

class EntryMasking {
 public:
  explicit EntryMasking(privacy::Masker masker);

  std::string name(std::string_view entry_name) const;
  // The filter for the data of the entry named `masked_name`.
  std::shared_ptr<zip::BlockFilter> filter(std::string masked_name) const;

  // Of the entries whose data is packed so far (every block of theirs compressed).
  MaskingTally tally() const;
  // Every pseudonym given so far, with its original.
  std::vector<privacy::MapEntry> map() const;

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the filters, which the packer may keep longer
};

}  // namespace vkt
