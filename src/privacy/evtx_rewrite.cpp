#include "privacy/evtx_rewrite.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vkt::privacy::evtx {

namespace {

constexpr std::size_t chunk_header_size = 512;
constexpr std::size_t last_record_offset_at = 44;
constexpr std::size_t free_space_offset_at = 48;
constexpr std::size_t records_checksum_at = 52;
constexpr std::size_t header_checksum_at = 124;
constexpr std::size_t header_checksum_gap_begin = 120;  // the header checksum skips 120..128
constexpr std::size_t record_header_size = 24;          // signature, size, identifier, written time
constexpr std::size_t record_trailer_size = 4;          // the copy of the size
constexpr std::size_t definition_header_size = 24;      // next offset, GUID, data size

// Bounds for hostile input: template instances and binary XML values inside each other, elements
// inside each other, and tokens read in one chunk (a real chunk holds far fewer than its bytes).
constexpr int max_nesting = 32;
constexpr std::size_t max_element_depth = 128;
constexpr std::size_t max_tokens = 4 * chunk_size;

// Binary XML tokens; 0x40 on some of them says that more of the same kind follows.
constexpr unsigned char more_flag = 0x40;
enum Token : unsigned char {
  end_of_file = 0x00,
  open_start_element = 0x01,
  close_start_element = 0x02,
  close_empty_element = 0x03,
  end_element = 0x04,
  value_text = 0x05,
  attribute = 0x06,
  cdata_section = 0x07,
  character_reference = 0x08,
  entity_reference = 0x09,
  pi_target = 0x0a,
  pi_data = 0x0b,
  template_instance = 0x0c,
  normal_substitution = 0x0d,
  optional_substitution = 0x0e,
  fragment_header = 0x0f,
};

// Template value types whose bytes are rewritten.
enum ValueType : unsigned char {
  utf16_string = 0x01,
  ansi_string = 0x02,
  binary_value = 0x0e,
  sid_value = 0x13,
  binary_xml = 0x21,
  utf16_string_array = 0x81,
  ansi_string_array = 0x82,
  sid_array = 0x93,
};

constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB8'8320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

// CRC-32 as zlib and RFC 1952 compute it; crc32(crc32(0, a), b) is the CRC of a then b.
std::uint32_t crc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
  crc = ~crc;
  for (const unsigned char byte : bytes) crc = crc_table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  return ~crc;
}

std::uint16_t le16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void put_le32(std::span<unsigned char> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t header_checksum(std::span<const unsigned char> chunk) {
  const std::uint32_t first = crc32(0, chunk.first(header_checksum_gap_begin));
  return crc32(first, chunk.subspan(header_checksum_at + 4, chunk_header_size - header_checksum_at - 4));
}

std::uint32_t records_checksum(std::span<const unsigned char> chunk, std::size_t free_space) {
  return crc32(0, chunk.subspan(chunk_header_size, free_space - chunk_header_size));
}

// Error texts and SIDs are put together by appending: GCC 12 warns falsely (-Wrestrict) about
// "literal" + std::string.
template <class... Parts>
std::string joined(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

std::string hex(std::size_t value) {
  std::array<char, 20> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return joined("0x", std::string_view(digits.data(), end));
}

// A SID as its binary form holds it: revision, a 48-bit authority, the sub-authorities.
struct Sid {
  unsigned revision = 0;
  std::uint64_t authority = 0;
  std::vector<std::uint32_t> sub_authorities;
};

// "S-1-5-21-...": the authority in decimal below 2^32, in hexadecimal from there, as Windows
// writes it.
std::string sid_text(const Sid& sid) {
  std::string text = joined("S-", std::to_string(sid.revision), "-");
  if (sid.authority < (std::uint64_t{1} << 32)) {
    text += std::to_string(sid.authority);
  } else {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), sid.authority, 16).ptr;
    std::string hex_digits(digits.data(), end);
    std::ranges::transform(hex_digits, hex_digits.begin(),
                           [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
    text += joined("0x", std::string(12 - hex_digits.size(), '0'), hex_digits);
  }
  for (const std::uint32_t sub : sid.sub_authorities) text += joined("-", std::to_string(sub));
  return text;
}

template <class Number>
std::optional<Number> number_of(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Sid> parse_sid(std::string_view text) {
  if (!text.starts_with("S-")) return std::nullopt;
  text.remove_prefix(2);
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t dash = text.find('-');
    fields.push_back(text.substr(0, dash));
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  if (fields.size() < 2) return std::nullopt;
  const auto revision = number_of<unsigned>(fields[0], 10);
  const auto authority = fields[1].starts_with("0x") || fields[1].starts_with("0X")
                             ? number_of<std::uint64_t>(fields[1].substr(2), 16)
                             : number_of<std::uint64_t>(fields[1], 10);
  if (!revision || !authority) return std::nullopt;
  Sid sid{*revision, *authority, {}};
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const auto sub = number_of<std::uint32_t>(fields[i], 10);
    if (!sub) return std::nullopt;
    sid.sub_authorities.push_back(*sub);
  }
  return sid;
}

struct ElementStart {
  std::size_t content;  // after the name and the attribute list's size
  std::size_t end;      // after the element's last token
};

// Walks one chunk's records and the binary XML they reach, rewriting strings in place.
class ChunkWalker {
 public:
  ChunkWalker(std::span<unsigned char> chunk, const Rewriters& rewriters) : chunk_(chunk), rewriters_(rewriters) {
    open_elements_.reserve(max_element_depth);
  }

  Result<ChunkRewrite> walk_records() {
    const std::size_t free_space = le32(chunk_, free_space_offset_at);
    const std::size_t last_record = le32(chunk_, last_record_offset_at);
    if (free_space < chunk_header_size || free_space > chunk_size)
      return fail(joined("free space offset ", hex(free_space), " lies outside the chunk"));
    if (free_space == chunk_header_size) return counts_;  // no records yet
    if (last_record < chunk_header_size || last_record >= free_space)
      return fail(joined("last record offset ", hex(last_record), " lies outside the records"));
    for (std::size_t at = chunk_header_size;;) {
      const std::string where = joined("record at ", hex(at), ": ");
      if (free_space - at < record_header_size + record_trailer_size)
        return fail(joined(where, "its header runs past the free space offset ", hex(free_space)));
      if (std::memcmp(chunk_.data() + at, "\x2a\x2a\x00\x00", 4) != 0)
        return fail(joined(where, "no record signature"));
      const std::size_t size = le32(chunk_, at + 4);
      if (size < record_header_size + record_trailer_size || size > free_space - at)
        return fail(joined(where, "its size ", hex(size), " runs past the free space offset ", hex(free_space)));
      if (le32(chunk_, at + size - record_trailer_size) != size)
        return fail(joined(where, "the copy of its size differs from its size"));
      VKT_TRY(document(at + record_header_size, at + size - record_trailer_size, 0), where);
      ++counts_.records;
      if (at == last_record) break;
      at += size;
      if (at > last_record) return fail(joined("no record begins at the last record offset ", hex(last_record)));
    }
    return counts_;
  }

 private:
  // One binary XML document in [at, end): up to its end-of-file token or its end. Returns where
  // it stopped.
  Result<std::size_t> document(std::size_t at, std::size_t end, int nesting) {
    if (nesting > max_nesting)
      return fail(joined("binary XML nested more than ", std::to_string(max_nesting), " deep"));
    const std::size_t base = open_elements_.size();
    while (at < end) {
      if (++tokens_ > max_tokens) return fail(joined("more than ", std::to_string(max_tokens), " binary XML tokens"));
      const std::size_t limit = open_elements_.size() > base ? open_elements_.back() : end;
      if (at >= limit) return fail(joined("element ending at ", hex(limit), " has no end token"));
      const unsigned char token = chunk_[at] & static_cast<unsigned char>(~more_flag);
      switch (token) {
        case end_of_file:
          if (open_elements_.size() > base) return fail(joined("binary XML ends at ", hex(at), " inside an element"));
          return at + 1;
        case fragment_header:
          VKT_TRY(need(at, 4, limit));
          at += 4;
          break;
        case open_start_element: {
          if (open_elements_.size() - base >= max_element_depth)
            return fail(joined("elements nested more than ", std::to_string(max_element_depth), " deep at ", hex(at)));
          VKT_TRY_ASSIGN(const ElementStart start, element_start(at, limit));
          open_elements_.push_back(start.end);
          at = start.content;
          break;
        }
        case close_start_element:
          ++at;
          break;
        case close_empty_element:
        case end_element:
          if (open_elements_.size() == base || at + 1 != open_elements_.back())
            return fail(joined("element end at ", hex(at), " is not where its element's size says"));
          open_elements_.pop_back();
          ++at;
          break;
        case value_text: {
          VKT_TRY(need(at, 4, limit));
          if (chunk_[at + 1] != utf16_string) return fail(joined("value text at ", hex(at), " is not a UTF-16 string"));
          VKT_TRY_ASSIGN(at, counted_text(at + 2, limit));
          break;
        }
        case cdata_section:
        case pi_data: {
          VKT_TRY_ASSIGN(at, counted_text(at + 1, limit));
          break;
        }
        case character_reference:
          VKT_TRY(need(at, 3, limit));
          at += 3;
          break;
        case attribute:
        case entity_reference:
        case pi_target: {
          VKT_TRY_ASSIGN(at, named(at + 1, limit));
          break;
        }
        case template_instance: {
          VKT_TRY_ASSIGN(at, instance(at, limit, nesting + 1));
          break;
        }
        case normal_substitution:
        case optional_substitution:
          VKT_TRY(need(at, 4, limit));
          at += 4;
          break;
        default:
          return fail(joined("unknown binary XML token ", hex(chunk_[at]), " at ", hex(at)));
      }
    }
    if (open_elements_.size() > base) return fail(joined("binary XML ends at ", hex(at), " inside an element"));
    return at;
  }

  Result<void> need(std::size_t at, std::size_t size, std::size_t limit) const {
    if (size > limit - at) return fail(joined("binary XML at ", hex(at), " runs past ", hex(limit)));
    return {};
  }

  // A character count and that many UTF-16 units, which are rewritten. Returns the end.
  Result<std::size_t> counted_text(std::size_t at, std::size_t limit) {
    VKT_TRY(need(at, 2, limit));
    const std::size_t bytes = 2 * std::size_t{le16(chunk_, at)};
    VKT_TRY(need(at + 2, bytes, limit));
    rewrite_utf16(at + 2, bytes);
    return at + 2 + bytes;
  }

  // A name offset, with the name itself right after it the first time the chunk uses it.
  Result<std::size_t> named(std::size_t at, std::size_t limit) {
    VKT_TRY(need(at, 4, limit));
    const std::size_t after = at + 4;
    if (le32(chunk_, at) != after) return after;
    VKT_TRY_ASSIGN(const std::size_t size, inline_name_size(after, limit));
    return after + size;
  }

  // A name: next offset (4), hash (2), character count (2), the characters and a terminator.
  Result<std::size_t> inline_name_size(std::size_t at, std::size_t limit) const {
    VKT_TRY(need(at, 8, limit));
    const std::size_t size = 8 + 2 * std::size_t{le16(chunk_, at + 6)} + 2;
    VKT_TRY(need(at, size, limit));
    return size;
  }

  // An element start carries a 2-byte dependency identifier in template definitions but not
  // always elsewhere (a forwarded event's record, a binary XML value), and says nothing about it.
  // Only one form fits: read the other way, the element's size takes in a nonzero half of a
  // neighbouring field (an identifier, a name offset) and comes to 64 KiB or more.
  Result<ElementStart> element_start(std::size_t at, std::size_t limit) const {
    if (auto start = element_start_form(at, limit, true)) return *start;
    if (auto start = element_start_form(at, limit, false)) return *start;
    return fail(joined("element start at ", hex(at), " fits in no form within ", hex(limit)));
  }

  // The element start read with or without a dependency identifier, if its size, name and
  // attribute list's size fit within the limit.
  std::optional<ElementStart> element_start_form(std::size_t at, std::size_t limit, bool with_dependency) const {
    const std::size_t size_at = at + (with_dependency ? 3 : 1);
    const std::size_t name_at = size_at + 4;
    std::size_t content = name_at + 4;
    if (content > limit) return std::nullopt;
    const std::size_t end = size_at + 4 + le32(chunk_, size_at);  // the size counts from after itself
    if (end > limit || end <= content) return std::nullopt;
    if (le32(chunk_, name_at) == content) {
      auto size = inline_name_size(content, end);
      if (!size) return std::nullopt;
      content += *size;
    }
    if (chunk_[at] & more_flag) content += 4;  // the attribute list's size
    if (content > end) return std::nullopt;
    return ElementStart{content, end};
  }

  // A template instance: token, a byte, the template identifier, the definition's offset, the
  // definition itself when it is stored here, then the values. Returns the end of the values.
  Result<std::size_t> instance(std::size_t at, std::size_t limit, int nesting) {
    VKT_TRY(need(at, 10, limit));
    const std::size_t definition_at = le32(chunk_, at + 6);
    std::size_t values_at = at + 10;
    if (definition_at == values_at) {
      VKT_TRY_ASSIGN(values_at, definition(definition_at, limit, nesting));
    } else if (definition_at < chunk_header_size || definition_at >= at) {
      return fail(joined("template instance at ", hex(at), " points to a definition at ", hex(definition_at),
                         ", which is not stored before it"));
    } else {
      VKT_TRY(definition(definition_at, at, nesting));  // one stored before lies wholly before
    }
    return substitution_values(values_at, limit, nesting);
  }

  // A template definition at `at` within `limit`, read and rewritten the first time only.
  // Returns its end.
  Result<std::size_t> definition(std::size_t at, std::size_t limit, int nesting) {
    VKT_TRY(need(at, definition_header_size, limit));
    const std::size_t data_at = at + definition_header_size;
    const std::size_t size = le32(chunk_, at + 20);
    VKT_TRY(need(data_at, size, limit));
    if (!visited_definitions_.test(at)) {
      visited_definitions_.set(at);
      VKT_TRY(document(data_at, data_at + size, nesting), joined("template definition at ", hex(at), ": "));
    }
    return data_at + size;
  }

  // The count of values, a descriptor (size, type, a byte) for each, then the values.
  Result<std::size_t> substitution_values(std::size_t at, std::size_t limit, int nesting) {
    VKT_TRY(need(at, 4, limit));
    const std::size_t count = le32(chunk_, at);
    const std::size_t descriptors = at + 4;
    if (count > (limit - descriptors) / 4)
      return fail(joined("template instance values at ", hex(at), " count ", std::to_string(count), ", past ",
                         hex(limit)));
    std::size_t value_at = descriptors + 4 * count;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = le16(chunk_, descriptors + 4 * i);
      const unsigned char type = chunk_[descriptors + 4 * i + 2];
      VKT_TRY(need(value_at, size, limit));
      VKT_TRY(value(type, value_at, size, nesting));
      value_at += size;
    }
    return value_at;
  }

  Result<void> value(unsigned char type, std::size_t at, std::size_t size, int nesting) {
    switch (type) {
      case utf16_string:
      case utf16_string_array:
        rewrite_utf16(at, size);
        return {};
      case ansi_string:
      case ansi_string_array:
        rewrite_ansi(at, size);
        return {};
      case binary_value:
        if (rewriters_.binary && size > 0) {
          rewriters_.binary(chunk_.subspan(at, size));
          ++counts_.binaries;
        }
        return {};
      case sid_value: {
        VKT_TRY_ASSIGN(const std::size_t end, rewrite_sid(at, at + size));
        if (end != at + size) return fail(joined("SID value at ", hex(at), " is longer than its SID"));
        return {};
      }
      case sid_array:
        for (std::size_t sid_at = at; sid_at < at + size;) {
          VKT_TRY_ASSIGN(sid_at, rewrite_sid(sid_at, at + size));
        }
        return {};
      case binary_xml:
        VKT_TRY(document(at, at + size, nesting + 1));
        return {};
      default:
        return {};
    }
  }

  // Each run of UTF-16 units between terminators is one string: the strings of an array, or a
  // string with a terminator kept as it is.
  void rewrite_utf16(std::size_t at, std::size_t bytes) {
    if (!rewriters_.text) return;
    const std::size_t units = bytes / 2;  // an odd last byte is not a unit
    for (std::size_t first = 0; first < units;) {
      std::size_t last = first;
      while (last < units && le16(chunk_, at + 2 * last) != 0) ++last;
      if (last > first) {
        rewriters_.text(chunk_.subspan(at + 2 * first, 2 * (last - first)));
        ++counts_.strings;
      }
      first = last + 1;
    }
  }

  // ANSI strings, whose code page the log does not say, are handed over as single-byte text
  // widened to UTF-16; a replacement unit past one byte becomes '?'.
  void rewrite_ansi(std::size_t at, std::size_t bytes) {
    if (!rewriters_.text) return;
    for (std::size_t first = 0; first < bytes;) {
      std::size_t last = first;
      while (last < bytes && chunk_[at + last] != 0) ++last;
      if (last > first) {
        widened_.clear();
        for (std::size_t i = first; i < last; ++i) widened_.insert(widened_.end(), {chunk_[at + i], 0});
        rewriters_.text(widened_);
        for (std::size_t i = first; i < last; ++i) {
          const std::uint16_t unit = le16(widened_, 2 * (i - first));
          chunk_[at + i] = unit <= 0xff ? static_cast<unsigned char>(unit) : '?';
        }
        ++counts_.strings;
      }
      first = last + 1;
    }
  }

  // A binary SID in [at, limit): revision, count, 6-byte big-endian authority, the
  // sub-authorities (4 bytes each, little-endian). Returns its end.
  Result<std::size_t> rewrite_sid(std::size_t at, std::size_t limit) {
    if (limit - at < 8) return fail(joined("SID at ", hex(at), " is cut off"));
    const std::size_t count = chunk_[at + 1];
    const std::size_t end = at + 8 + 4 * count;
    if (end > limit)
      return fail(joined("SID at ", hex(at), " with ", std::to_string(count), " sub-authorities is cut off"));
    if (!rewriters_.sid) return end;
    Sid sid{chunk_[at], 0, {}};
    for (std::size_t i = 0; i < 6; ++i) sid.authority = sid.authority << 8 | chunk_[at + 2 + i];
    for (std::size_t i = 0; i < count; ++i) sid.sub_authorities.push_back(le32(chunk_, at + 8 + 4 * i));
    ++counts_.sids;
    const auto replacement = parse_sid(rewriters_.sid(sid_text(sid)));
    if (!replacement || replacement->revision != sid.revision || replacement->authority != sid.authority ||
        replacement->sub_authorities.size() != count) {
      ++counts_.sids_refused;
      return end;
    }
    for (std::size_t i = 0; i < count; ++i) put_le32(chunk_, at + 8 + 4 * i, replacement->sub_authorities[i]);
    return end;
  }

  std::span<unsigned char> chunk_;
  const Rewriters& rewriters_;
  ChunkRewrite counts_;
  std::bitset<chunk_size> visited_definitions_;
  std::vector<std::size_t> open_elements_;  // where each open element ends, innermost last
  std::vector<unsigned char> widened_;
  std::size_t tokens_ = 0;
};

bool begins_with(std::span<const unsigned char> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

}  // namespace

bool is_evtx(std::span<const unsigned char> start) { return begins_with(start, std::string_view("ElfFile\0", 8)); }

bool is_chunk(std::span<const unsigned char> start) { return begins_with(start, std::string_view("ElfChnk\0", 8)); }

Result<ChunkRewrite> rewrite_chunk(std::span<unsigned char, chunk_size> chunk, const Rewriters& rewriters) {
  if (!is_chunk(chunk)) return fail("the chunk does not begin with \"ElfChnk\"");
  // Rewritten on a copy, which replaces the chunk only once every record has been read.
  std::vector<unsigned char> copy(chunk.begin(), chunk.end());
  ChunkWalker walker(copy, rewriters);
  VKT_TRY_ASSIGN(const ChunkRewrite counts, walker.walk_records());
  const std::size_t free_space = le32(chunk, free_space_offset_at);  // checked by the walk
  if (records_checksum(chunk, free_space) == le32(chunk, records_checksum_at))
    put_le32(copy, records_checksum_at, records_checksum(copy, free_space));
  if (header_checksum(chunk) == le32(chunk, header_checksum_at))
    put_le32(copy, header_checksum_at, header_checksum(copy));
  std::ranges::copy(copy, chunk.begin());
  return counts;
}

void clear_unused_space(std::span<unsigned char, chunk_size> chunk) {
  if (!is_chunk(chunk)) return;
  const std::size_t free_space = le32(chunk, free_space_offset_at);
  if (free_space < chunk_header_size || free_space > chunk_size) return;
  std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(free_space), chunk.end(), 0);
}

}  // namespace vkt::privacy::evtx
