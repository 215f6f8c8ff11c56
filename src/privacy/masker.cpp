/*
 * Replaces personal values in byte streams with keyed pseudonyms. Masker::create builds a constant
 * Dictionary and a Shared record, and both go to each MaskStream. mask() gathers whole lines and
 * passes them to process(), which picks the unit type; process_units() then merges literal matches
 * with detector spans, drops overlaps and writes the text with what replacement() returns. Streams
 * meet only in Shared, under its lock, and a stream's counts reach it only through finish() or
 * mask_whole().
 */
#include "privacy/masker.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "privacy/detectors.h"
#include "privacy/name_context.h"
#include "privacy/pseudonyms.h"

namespace vkt::privacy {

namespace {
// Set in a span's tag when the other bits are an index into the entries; without it the tag is a
// detector's Kind.
constexpr std::uint32_t literal_tag = 0x8000'0000u;
}

struct Masker::Dictionary {
  struct Entry {
    Kind kind;
    std::string text;
    bool guarded;  // masked only where it stands as a name
  };
  std::vector<Entry> entries;
  std::vector<std::string> qualifiers;  // lowercase domain and host values
  LiteralMatcher utf8;
  LiteralMatcher utf16le;
  Pseudonyms pseudonyms;
};

struct Masker::Shared {
  std::mutex lock;
  std::set<MapEntry> map;
  KindCounts counts{};

  // The set orders by pseudonym first, and an empty original sorts before any other, so
  // lower_bound lands on the first entry with this pseudonym if there is one.
  bool is_pseudonym(std::string_view text) {
    std::scoped_lock hold(lock);
    const auto at = map.lower_bound(MapEntry{std::string(text), {}, Kind{}});
    return at != map.end() && at->pseudonym == text;
  }
};

Masker::Masker(std::shared_ptr<const Dictionary> dictionary, std::shared_ptr<Shared> shared)
    : dictionary_(std::move(dictionary)), shared_(std::move(shared)) {}

namespace {

// The literals of each encoding, in the entries' order, so that a match's id is its entry.
template <class Entries, class Encode>
LiteralMatcher matcher_of(const Entries& entries, Encode encode) {
  std::vector<std::string> forms;
  for (const auto& entry : entries) forms.push_back(encode(entry.text));
  // Taken only once `forms` has stopped growing, since a reallocation would leave views of short
  // strings dangling. The matcher keeps no view, so both vectors may end here.
  const std::vector<std::string_view> views(forms.begin(), forms.end());
  return LiteralMatcher(views);
}

}  // namespace

Result<Masker> Masker::create(std::span<const Value> values, std::span<const unsigned char> key) {
  // Checked before the fixed-size span over the key is made below, which requires exactly this
  // many bytes.
  if (key.size() != key_size) return fail("the masking key must be " + std::to_string(key_size) + " bytes");
  VKT_TRY(seal::start_sodium());
  std::vector<Dictionary::Entry> entries;
  std::vector<std::string> qualifiers;
  for (const Value& value : values) {
    if (value.text.empty()) continue;
    entries.push_back({value.kind, value.text, is_short_or_common(value.text)});
    if (value.kind == Kind::domain || value.kind == Kind::host) qualifiers.push_back(ascii_lowercase(value.text));
  }
  // Both matchers are built before `entries` is moved from.
  auto utf8 = matcher_of(entries, [](const std::string& text) { return text; });
  auto utf16le = matcher_of(entries, utf16le_from_utf8);
  auto dictionary = std::make_shared<const Dictionary>(
      Dictionary{std::move(entries), std::move(qualifiers), std::move(utf8), std::move(utf16le),
                 Pseudonyms(std::span<const unsigned char, key_size>(key.data(), key_size))});
  return Masker(std::move(dictionary), std::make_shared<Shared>());
}

MaskStream Masker::stream(Encoding encoding, Length length) const {
  return MaskStream(dictionary_, shared_, encoding, length);
}

std::vector<MapEntry> Masker::map() const {
  std::scoped_lock hold(shared_->lock);
  return {shared_->map.begin(), shared_->map.end()};
}

KindCounts Masker::counts() const {
  std::scoped_lock hold(shared_->lock);
  return shared_->counts;
}

// UTF-16LE matches count at odd offsets too, unlike in process_units(), because a binary file
// gives no unit alignment. Overlapping matches each count.
std::uint64_t Masker::count_values(std::string_view bytes) const {
  std::vector<Span> found;
  dictionary_->utf8.find_all(bytes, found);
  dictionary_->utf16le.find_all(bytes, found);
  return std::ranges::count_if(found, [&](const Span& span) { return !dictionary_->entries[span.tag].guarded; });
}

MaskStream::MaskStream(std::shared_ptr<const Masker::Dictionary> dictionary, std::shared_ptr<Masker::Shared> shared,
                       Encoding encoding, Length length)
    : dictionary_(std::move(dictionary)),
      shared_(std::move(shared)),
      encoding_(encoding),
      length_(length),
      unit_(encoding == Encoding::utf8 ? 1 : 2) {}

namespace {

// The offset just past the first (or last) line end in `bytes` whose unit starts at an offset
// of `parity` modulo the unit size, or npos.
std::size_t line_end(std::string_view bytes, std::size_t unit, std::size_t parity, bool last) {
  std::size_t at = last ? bytes.rfind('\n') : bytes.find('\n');
  while (at != std::string_view::npos) {
    if (unit == 1) return at + 1;
    // In UTF-16LE a line end is 0A 00 starting on a unit boundary. The parity test passes over a
    // 0A that is a high byte (U+0A41 is 41 0A), the zero test one that is the low byte of another
    // character (U+010A is 0A 01).
    if (at % 2 == parity && at + 1 < bytes.size() && bytes[at + 1] == '\0') return at + 2;
    if (last) {
      // Without this, at - 1 would wrap to npos and the search would start over from the end.
      if (at == 0) break;
      at = bytes.rfind('\n', at - 1);
    } else {
      at = bytes.find('\n', at + 1);
    }
  }
  return std::string_view::npos;
}

// Where to cut held-back text that has no line end and has grown too long: past its last space
// or control character in its second half, else after its last whole unit.
std::size_t long_line_cut(std::string_view bytes, std::size_t unit) {
  const std::size_t units = bytes.size() / unit;
  // Stopping at the middle means a cut takes at least about half of the text: ten bytes of UTF-8
  // are tried at offsets 9 down to 5.
  for (std::size_t i = units; i > units / 2; --i) {
    const std::size_t at = (i - 1) * unit;
    const bool low = static_cast<unsigned char>(bytes[at]) <= ' ' && (unit == 1 || bytes[at + 1] == '\0');
    if (low) return at + unit;
  }
  return units * unit;
}

}  // namespace

std::string MaskStream::mask(std::string_view piece) {
  std::string out;
  if (!pending_.empty()) {
    // After an odd number of held-back bytes the piece starts in the middle of a UTF-16 unit, so
    // its units begin at odd offsets: 3 pending bytes give parity 1.
    const std::size_t end = line_end(piece, unit_, pending_.size() % unit_, false);
    if (end == std::string_view::npos) {
      pending_.append(piece);
      if (pending_.size() > longest_line) {
        const std::size_t cut = long_line_cut(pending_, unit_);
        process(std::string_view(pending_).substr(0, cut), out);
        // Erased only after process(), whose view points into pending_. The cut is a whole number
        // of units, so what remains still starts on a unit boundary.
        pending_.erase(0, cut);
      }
      return out;
    }
    pending_.append(piece.substr(0, end));
    process(pending_, out);
    pending_.clear();
    piece.remove_prefix(end);
  }
  // The piece now starts on a unit boundary, hence parity 0. Everything up to its last line end is
  // masked straight from the caller's buffer; only the tail is copied.
  std::size_t end = line_end(piece, unit_, 0, true);
  if (end == std::string_view::npos) end = piece.size() > longest_line ? long_line_cut(piece, unit_) : 0;
  process(piece.substr(0, end), out);
  pending_.assign(piece.substr(end));
  return out;
}

std::string MaskStream::finish() {
  std::string out;
  process(pending_, out);
  pending_.clear();
  add_counts();
  return out;
}

// Leaves pending_ alone, so text held back by an earlier mask() would come out after this text.
void MaskStream::mask_whole(std::string_view text, std::string& out) {
  process(text, out);
  add_counts();
}

void MaskStream::add_counts() {
  std::scoped_lock hold(shared_->lock);
  for (std::size_t k = 0; k < kind_count; ++k) shared_->counts[k] += counts_[k];
  // Reset so that a reused stream does not add the same counts twice; counts() reads zero from
  // here on.
  counts_ = {};
}

std::size_t piece_cut(std::string_view bytes, Encoding encoding) {
  const std::size_t unit = encoding == Encoding::utf8 ? 1 : 2;
  if (const std::size_t end = line_end(bytes, unit, 0, true); end != std::string_view::npos) return end;
  const std::size_t at = long_line_cut(bytes, unit);
  return at == (bytes.size() / unit) * unit ? 0 : at;
}

void MaskStream::process(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  out.reserve(out.size() + bytes.size() + bytes.size() / 8);
  if (encoding_ == Encoding::utf8) {
    process_units(Utf8Units{bytes}, out);
  } else {
    process_units(Utf16Units{bytes}, out);
    if (bytes.size() % 2 != 0) out.push_back(bytes.back());  // only at the very end of a stream
  }
}

template <class Units>
void MaskStream::process_units(const Units& text, std::string& out) {
  const auto& dictionary = *dictionary_;
  constexpr std::size_t unit = Units::unit_bytes;
  spans_.clear();
  literals_.clear();
  (unit == 1 ? dictionary.utf8 : dictionary.utf16le).find_all(text.bytes, literals_);
  for (const Span& found : literals_) {
    if (found.begin % unit != 0) continue;  // straddles two UTF-16 units
    const Span span{found.begin / unit, found.end / unit, found.tag | literal_tag};
    // Tested before overlaps are resolved, so that a short name rejected here cannot push out
    // another span.
    if (dictionary.entries[found.tag].guarded && !stands_as_name(text, span.begin, span.end, dictionary.qualifiers))
      continue;
    spans_.push_back(span);
  }
  detect(text, spans_);
  // The copy loop below relies on sorted, disjoint spans: an overlap would make span.begin -
  // copied wrap around.
  keep_leftmost_longest(spans_);

  std::size_t copied = 0;  // in units
  for (const Span& span : spans_) {
    out.append(text.bytes.substr(copied * unit, (span.begin - copied) * unit));
    const std::string_view original = text.bytes.substr(span.begin * unit, (span.end - span.begin) * unit);
    Kind kind;
    std::string value;
    if (span.tag & literal_tag) {
      const auto& entry = dictionary.entries[span.tag & ~literal_tag];
      kind = entry.kind;
      // The value as it was given, not as it is spelled here, so the map shows one original for
      // all its spellings.
      value = entry.text;
    } else {
      kind = static_cast<Kind>(span.tag);
      value = unit == 1 ? std::string(original) : utf8_from_utf16le(original);
    }
    const std::string& chosen = replacement(kind, value, span.end - span.begin);
    if (chosen.empty()) {
      out.append(original);
    } else {
      out.append(unit == 1 ? chosen : utf16le_from_utf8(chosen));
      ++counts_[static_cast<std::size_t>(kind)];
    }
    copied = span.end;
  }
  out.append(text.bytes.substr(copied * unit, (text.size() - copied) * unit));
}

const std::string& MaskStream::replacement(Kind kind, std::string_view original, std::size_t units) {
  // The kind byte, the lowercase value and, for Length::same, a NUL and the length: "Ann" over 3
  // units gives the kind, "ann", NUL, "3". The length belongs in the key because the fitted
  // pseudonym depends on it.
  std::string key(1, static_cast<char>(kind));
  key += ascii_lowercase(original);
  if (length_ == Length::same) {
    key += '\0';
    key += std::to_string(units);
  }
  if (const auto at = cache_.find(key); at != cache_.end()) return at->second;
  // The empty replacement means "a pseudonym already: leave it".
  if (shared_->is_pseudonym(original)) return cache_[key];
  const auto& pseudonyms = dictionary_->pseudonyms;
  std::string pseudonym =
      length_ == Length::same ? pseudonyms.make_fitted(kind, original, units) : pseudonyms.make(kind, original);
  {
    // Recorded before the pseudonym is handed out, so that any stream meeting it in its input
    // leaves it alone. Two streams may compute the same pair; the set keeps one.
    std::scoped_lock hold(shared_->lock);
    shared_->map.insert(MapEntry{pseudonym, std::string(original), kind});
  }
  return cache_[key] = std::move(pseudonym);
}

}  // namespace vkt::privacy
