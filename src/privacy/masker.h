#pragma once
// Masking personal data as a package's entries stream into the packer. A Masker is made once per
// run from the harvested values, the added words and the run's key; each entry being packed
// takes a MaskStream of its own (one per thread at a time), feeds it its pieces and gets them
// back masked. The streams share one map from pseudonym to original, which the caller writes
// somewhere that stays on the user's machine, and the counts by kind.
//
// A stream masks whole lines: the text after a piece's last line end is held back and handed out
// with the next piece or by finish(), so a value cut by a piece boundary is still found, and
// nothing is read twice. A line longer than `longest_line` is cut at its last space or control
// character, where a match is least likely. A pseudonym is never masked again: the address
// pseudonyms lie in ranges that stay, the others are known by the map.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "privacy/kinds.h"
#include "privacy/literal_matcher.h"
#include "privacy/text_units.h"

namespace vkt::privacy {

// A harvested value or an added word, UTF-8; found in either letter case, in UTF-8 and UTF-16LE.
struct Value {
  Kind kind = Kind::word;
  std::string text;
};

struct MapEntry {
  std::string pseudonym;
  std::string original;  // UTF-8, as given or as first found
  Kind kind = Kind::word;
  friend auto operator<=>(const MapEntry&, const MapEntry&) = default;
};

// `same` keeps every replacement as long as its original in code units (UTF-16 units in a
// UTF-16LE stream), for text rewritten in place, such as an event log's records.
enum class Length { free, same };

inline constexpr std::size_t longest_line = 256 * 1024;

// Where text may be cut into pieces that are masked each on its own: just past its last line
// end, else past the last space or control character of its second half, else nowhere (0).
std::size_t piece_cut(std::string_view bytes, Encoding encoding);

class MaskStream;

class Masker {
 public:
  // The key is 32 bytes of the caller's; values that are empty are left out.
  static Result<Masker> create(std::span<const Value> values, std::span<const unsigned char> key);

  MaskStream stream(Encoding encoding, Length length = Length::free) const;

  // Every pseudonym given so far with its original, sorted, each pair once.
  std::vector<MapEntry> map() const;
  // What the finished streams masked, by kind.
  KindCounts counts() const;
  // How often the given values occur in bytes that are packed as they are (a database, an
  // image), in UTF-8 or UTF-16LE. Short or common names are not counted: any binary holds them.
  std::uint64_t count_values(std::string_view bytes) const;

  struct Dictionary;
  struct Shared;

 private:
  Masker(std::shared_ptr<const Dictionary> dictionary, std::shared_ptr<Shared> shared);

  std::shared_ptr<const Dictionary> dictionary_;
  std::shared_ptr<Shared> shared_;
};

class MaskStream {
 public:
  MaskStream(std::shared_ptr<const Masker::Dictionary> dictionary, std::shared_ptr<Masker::Shared> shared,
             Encoding encoding, Length length);

  // The masked text of the lines the piece completes.
  std::string mask(std::string_view piece);
  // The rest, masked; adds this stream's counts to the masker's. The stream is then empty and
  // may take another entry.
  std::string finish();
  // All of `text` masked at once and appended to `out`, as mask() and finish() would give it but
  // without a copy: for a piece cut where piece_cut() says. Adds to the masker's counts.
  void mask_whole(std::string_view text, std::string& out);

  const KindCounts& counts() const { return counts_; }

 private:
  // Masks complete lines, appending to `out`.
  void process(std::string_view bytes, std::string& out);
  template <class Units>
  void process_units(const Units& text, std::string& out);
  // The pseudonym for a span, or the original itself when it is a pseudonym already.
  const std::string& replacement(Kind kind, std::string_view original, std::size_t units);
  void add_counts();

  std::shared_ptr<const Masker::Dictionary> dictionary_;
  std::shared_ptr<Masker::Shared> shared_;
  Encoding encoding_;
  Length length_;
  std::size_t unit_;
  std::string pending_;
  KindCounts counts_{};
  std::unordered_map<std::string, std::string> cache_;  // (kind, value, length) -> replacement
  std::vector<Span> spans_;
  std::vector<Span> literals_;
};

}  // namespace vkt::privacy
