/*
 * Checks the in-place chunk rewriter against real logs and against chunks assembled byte by byte.
 * The first helpers read offsets, records and checksums on their own, so a mistake in the rewriter
 * cannot hide behind the same mistake here. The fixture tests mask copies of logs and look for
 * known text and SIDs before and after. The synthetic tests build one sample chunk twice, plain
 * and as it should end up, then damage copies of it through remembered offsets. Throughout, a
 * rewrite either succeeds with sizes, record headers and layout kept, or fails and leaves the
 * bytes as they were.
 */
#include "privacy/evtx_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vkt::privacy::evtx {
namespace {

using Bytes = std::vector<unsigned char>;
using ChunkSpan = std::span<unsigned char, chunk_size>;

// ---- The test's own reading of a chunk, apart from the code under test ----

std::uint32_t le32(std::span<const unsigned char> bytes, std::size_t at) {
  // The top byte is converted to unsigned before its shift: as an int, a value of 0x80 or more
  // shifted by 24 would reach the sign bit. The lower three bytes fit in an int.
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint64_t le64(std::span<const unsigned char> bytes, std::size_t at) {
  // The upper half is widened to 64 bits first, since shifting a 32-bit value by 32 is undefined.
  return le32(bytes, at) | std::uint64_t{le32(bytes, at + 4)} << 32;
}

// Writes the low `size` bytes of the value, least significant first, and drops the rest: 0x1234
// with size 2 gives 34 12. The size must be at most 8, and the bytes must already exist.
void put_le(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// CRC-32 (RFC 1952) a bit at a time.
std::uint32_t crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0) {
  // Undoes the final inversion of an earlier call, so a checksum can be continued: crc32(b,
  // crc32(a)) equals the checksum of a followed by b. The default of 0 becomes the usual all-ones
  // start.
  crc = ~crc;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB8'8320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Covers bytes 0 to 119 and 128 to 511. The gap holds the stored header checksum at 124, which
// cannot be part of its own input.
std::uint32_t header_crc(std::span<const unsigned char> chunk) {
  return crc32(chunk.subspan(128, 512 - 128), crc32(chunk.first(120)));
}

// Runs from the first record at 512 up to the free space offset stored at 48, which must be at
// least 512 or the length would wrap.
std::uint32_t records_crc(std::span<const unsigned char> chunk) {
  return crc32(chunk.subspan(512, le32(chunk, 48) - 512));
}

testing::AssertionResult checksums_verify(std::span<const unsigned char> chunk) {
  if (header_crc(chunk) != le32(chunk, 124)) return testing::AssertionFailure() << "the header checksum differs";
  if (records_crc(chunk) != le32(chunk, 52)) return testing::AssertionFailure() << "the records checksum differs";
  return testing::AssertionSuccess();
}

// The order matters: the records checksum at 52 lies inside the bytes the header checksum covers,
// so it has to be stored first.
void recompute_checksums(Bytes& chunk) {
  put_le(chunk, 52, records_crc(chunk), 4);
  put_le(chunk, 124, header_crc(chunk), 4);
}

// What a rewrite must keep of a record. Comparing whole lists of these shows at once that no
// record moved, changed its size or was renumbered.
struct RecordHeader {
  std::size_t at = 0;
  std::uint32_t size = 0;
  std::uint64_t id = 0;
  friend bool operator==(const RecordHeader&, const RecordHeader&) = default;
};

// The records from the first through the one at the chunk's last record offset.
std::vector<RecordHeader> records_of(std::span<const unsigned char> chunk) {
  std::vector<RecordHeader> records;
  const std::size_t last = le32(chunk, 44);
  // A free space offset of 512 means that nothing was written after the header, so the list stays
  // empty. The walk relies on the stored sizes to stay inside the chunk; the tests that damage
  // chunks therefore call it only once the rewriter has accepted them.
  for (std::size_t at = 512; at <= last && le32(chunk, 48) > 512; at += records.back().size) {
    records.push_back({at, le32(chunk, at + 4), le64(chunk, at + 8)});
    // A size of zero would keep the walk at the same offset for ever.
    if (records.back().size == 0) break;
  }
  return records;
}

// Whether the two chunks differ only inside the records' binary XML and in the two checksums.
testing::AssertionResult only_record_data_differs(std::span<const unsigned char> before,
                                                  std::span<const unsigned char> after) {
  std::vector<bool> may_differ(chunk_size);
  // A record begins with 24 bytes of signature, size, number and time and ends with a 4-byte copy
  // of its size. For a record at 512 with size 112, bytes 536 to 619 may change, while 512 to 535
  // and 620 to 623 may not.
  for (const RecordHeader& record : records_of(before))
    std::fill(may_differ.begin() + record.at + 24, may_differ.begin() + record.at + record.size - 4, true);
  std::fill_n(may_differ.begin() + 52, 4, true);
  std::fill_n(may_differ.begin() + 124, 4, true);
  for (std::size_t i = 0; i < chunk_size; ++i)
    if (!may_differ[i] && before[i] != after[i]) return testing::AssertionFailure() << "byte " << i << " changed";
  return testing::AssertionSuccess();
}

// Each ASCII character becomes its code and a zero byte, so "ab" gives 61 00 62 00. There is no
// terminator; callers that need one put it in the text.
Bytes utf16(std::string_view ascii) {
  Bytes bytes;
  for (const char c : ascii) bytes.insert(bytes.end(), {static_cast<unsigned char>(c), 0});
  return bytes;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// "S-1-5-21-1-2-3" as the binary form holds it (an authority below 2^32 only).
Bytes sid_bytes(std::string_view text) {
  // The numbers after "S-": the revision, the authority, then the sub-authorities. "S-1-5-32-544"
  // gives 1, 5, 32, 544.
  std::vector<std::uint32_t> fields;
  for (std::size_t at = 2; at < text.size();) {
    const std::size_t dash = std::min(text.find('-', at), text.size());
    fields.push_back(static_cast<std::uint32_t>(std::stoul(std::string(text.substr(at, dash - at)))));
    at = dash + 1;
  }
  // Eight fixed bytes and four for each sub-authority, so the two in "S-1-5-32-544" make 16 bytes.
  // The text must hold at least a revision and an authority.
  Bytes bytes(8 + 4 * (fields.size() - 2));
  bytes[0] = static_cast<unsigned char>(fields[0]);
  bytes[1] = static_cast<unsigned char>(fields.size() - 2);
  // The authority is a six-byte big-endian number at offset 2, unlike the little-endian
  // sub-authorities. Its upper two bytes stay zero, which is why it has to be below 2^32.
  for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(fields[1] >> (8 * (3 - i)));
  for (std::size_t i = 2; i < fields.size(); ++i) put_le(bytes, 8 + 4 * (i - 2), fields[i], 4);
  return bytes;
}

// A SID with every sub-authority replaced by `sub`.
std::string with_sub_authorities(std::string_view sid, std::string_view sub) {
  // Finds the dash after the authority, where the sub-authorities start. "S-1-5-32-544" with "7"
  // keeps "S-1-5" and gains "-7" twice, giving "S-1-5-7-7": the count is kept, and with it the
  // binary length.
  std::size_t dash = sid.find('-', sid.find('-', 2) + 1);
  std::string replaced(sid.substr(0, dash));
  for (; dash != std::string_view::npos; dash = sid.find('-', dash + 1)) replaced.append("-").append(sub);
  return replaced;
}

// An empty needle counts as not found, because the match for it is an empty range too.
bool contains(std::span<const unsigned char> haystack, const Bytes& needle) {
  return !std::ranges::search(haystack, needle).empty();
}

std::vector<std::size_t> chunk_offsets(const Bytes& file) {
  std::vector<std::size_t> offsets;
  // Blocks without a valid chunk signature are passed over, so offsets in the list may have gaps
  // between them. The file must be at least as long as its header, since the size arithmetic is
  // unsigned.
  for (std::size_t at = file_header_size; file.size() - at >= chunk_size; at += chunk_size)
    if (is_chunk(std::span(file).subspan(at))) offsets.push_back(at);
  return offsets;
}

// Whether the bytes occur inside the records of any chunk of the file.
bool in_records(const Bytes& file, const Bytes& needle) {
  // The search stops at the free space offset. What lies beyond it belongs to no record, and
  // rewriting a chunk leaves it alone, so old text there must not count as a failed mask.
  return std::ranges::any_of(chunk_offsets(file), [&](std::size_t at) {
    const auto chunk = std::span(file).subspan(at, chunk_size);
    return contains(chunk.subspan(512, le32(chunk, 48) - 512), needle);
  });
}

// A file that cannot be opened gives an empty vector and no error here; the tests check the size
// before they use the bytes.
Bytes read_fixture(std::string_view name) {
  std::ifstream input(std::filesystem::path(VKT_EVTX_FIXTURES) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

// A view and not a copy: a rewrite through it changes `bytes` itself. At least one chunk's length
// must follow `at`.
ChunkSpan chunk_at(Bytes& bytes, std::size_t at) { return ChunkSpan(bytes.data() + at, chunk_size); }

// ---- Rewriters ----

// Every UTF-16 unit becomes 'q'.
void to_q(std::span<unsigned char> utf16le) {
  // A single byte left over at the end is not touched, which can happen for binary values, as they
  // go through this function too.
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    utf16le[i] = 'q';
    utf16le[i + 1] = 0;
  }
}

// A fixed "7" for each sub-authority makes the outcome predictable, so the tests can search for
// the exact masked SID.
const Rewriters masking{to_q, [](std::string_view sid) { return with_sub_authorities(sid, "7"); }, to_q};

// ---- The fixtures: real logs ----

struct FixtureCase {
  const char* file;
  std::size_t records;                   // as python-evtx and evtxinfo count them
  std::vector<std::string> personal;     // in its records as UTF-16 text
  std::vector<std::string> binary_sids;  // in its records as binary SIDs
};

// GoogleTest finds this by argument-dependent lookup, so it has to share the type's namespace. It
// makes a failure show the file name and not the bytes of the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class Fixture : public testing::TestWithParam<FixtureCase> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing file is reported once
  // and not as many false mismatches.
  void SetUp() override { ASSERT_FALSE(original.empty()) << GetParam().file << " is missing"; }
  Bytes original = read_fixture(GetParam().file);
};

TEST_P(Fixture, MaskedChunksVerifyKeepTheirRecordsAndHoldNoPersonalData) {
  // The text must be present first; otherwise a misspelt entry would pass the later search for its
  // absence without proving a thing.
  for (const std::string& text : GetParam().personal) ASSERT_TRUE(in_records(original, utf16(text))) << text;
  for (const std::string& sid : GetParam().binary_sids) ASSERT_TRUE(in_records(original, sid_bytes(sid))) << sid;

  Bytes masked = original;
  ChunkRewrite total;
  // Offsets taken from the original stay valid for the copy, because a rewrite never moves or
  // resizes a chunk.
  for (const std::size_t at : chunk_offsets(original)) {
    SCOPED_TRACE("chunk at " + std::to_string(at));
    const auto before = std::span(original).subspan(at, chunk_size);
    const auto rewrite = rewrite_chunk(chunk_at(masked, at), masking);
    ASSERT_TRUE(rewrite) << rewrite.error().text;
    const auto after = std::span(masked).subspan(at, chunk_size);
    EXPECT_TRUE(checksums_verify(after));
    EXPECT_EQ(records_of(after), records_of(before));
    EXPECT_EQ(rewrite->records, records_of(before).size());
    EXPECT_TRUE(only_record_data_differs(before, after));
    total.records += rewrite->records;
    total.strings += rewrite->strings;
  }
  EXPECT_EQ(total.records, GetParam().records);
  EXPECT_GT(total.strings, 0u);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + file_header_size, masked.begin()));

  for (const std::string& text : GetParam().personal) EXPECT_FALSE(in_records(masked, utf16(text))) << text;
  for (const std::string& sid : GetParam().binary_sids) {
    EXPECT_FALSE(in_records(masked, sid_bytes(sid))) << sid;
    // Finding the replacement shows that the SID was rewritten and not wiped or cut off.
    EXPECT_TRUE(in_records(masked, sid_bytes(with_sub_authorities(sid, "7")))) << sid;
  }
  // Element and attribute names are structure, not data. They must survive so that a reader can
  // still make sense of the events.
  for (const char* name : {"EventData", "Provider", "Computer"})
    EXPECT_TRUE(in_records(masked, utf16(name))) << name;
}

// Callbacks that change nothing still make the rewriter parse all the data and write it back, so
// any loss in its own decoding, encoding or checksums shows up as a changed byte.
TEST_P(Fixture, AnIdentityRewriteLeavesTheFileByteForByte) {
  const Rewriters identity{[](std::span<unsigned char>) {}, [](std::string_view sid) { return std::string(sid); },
                           [](std::span<unsigned char>) {}};
  Bytes same = original;
  ChunkRewrite total;
  for (const std::size_t at : chunk_offsets(original)) {
    const auto rewrite = rewrite_chunk(chunk_at(same, at), identity);
    ASSERT_TRUE(rewrite) << rewrite.error().text;
    total.strings += rewrite->strings;
    total.sids += rewrite->sids;
    total.sids_refused += rewrite->sids_refused;
  }
  EXPECT_TRUE(same == original);
  EXPECT_GT(total.strings, 0u);
  // The counter covers binary SIDs alone. The last fixture has a SID spelled out as text and lists
  // no binary one, so its count must be 0.
  EXPECT_EQ(total.sids > 0, !GetParam().binary_sids.empty());
  EXPECT_EQ(total.sids_refused, 0u);  // the SID text of every binary SID reads back to the same SID
}

// The expected text covers host names, accounts, a path, a mail address and a SID written as text.
// The last fixture's empty list also covers a log that has no binary SID to replace.
INSTANTIATE_TEST_SUITE_P(
    Evtx, Fixture,
    testing::Values(
        FixtureCase{"system.evtx",
                    1881,
                    {"DESKTOP-2KGM189", "WIN-P4SIAA0SQCO", "\\Users\\tony\\"},
                    {"S-1-5-21-2595688666-2948619230-3055395256-1001"}},
        FixtureCase{"new-user-security.evtx",
                    4,
                    {"IE8Win7", "IEUser", "WIN-QALA5Q3KJ43$", "WORKGROUP"},
                    {"S-1-5-21-3463664321-2923530833-3546627382-1000", "S-1-5-32-544"}},
        FixtureCase{"MSExchange_Management_wec.evtx",
                    1,
                    {"WEC.ave.local", "Administrateur", "test2@example.com",
                     "S-1-5-21-186559946-3925841745-111227986-500"},
                    {}}));

// ---- A SID replacement of another shape ----

struct SidShapeCase {
  const char* what;
  std::function<std::string(std::string_view)> replace;
};

void PrintTo(const SidShapeCase& c, std::ostream* os) { *os << c.what; }

class OtherSidShape : public testing::TestWithParam<SidShapeCase> {};

TEST_P(OtherSidShape, IsNotApplied) {
  // A log with exactly one chunk, so a single rewrite reaches all its records and the comparison
  // can take in the whole file.
  Bytes file = read_fixture("new-user-security.evtx");
  ASSERT_EQ(file.size(), file_header_size + chunk_size);
  const Bytes before = file;
  // The text and binary callbacks are left empty, so a SID is the one thing that could change.
  const auto rewrite = rewrite_chunk(chunk_at(file, file_header_size), Rewriters{{}, GetParam().replace, {}});
  ASSERT_TRUE(rewrite) << rewrite.error().text;
  EXPECT_GT(rewrite->sids, 0u);
  // A refused SID is counted in both totals, so equal numbers mean that not one replacement was
  // applied.
  EXPECT_EQ(rewrite->sids_refused, rewrite->sids);
  EXPECT_TRUE(file == before);
}

// A replacement has to fill exactly the bytes of the old SID. "S-1-5-32-544" takes 16 bytes and
// "S-1-5-32-544-7" would take 20, running into what follows. The cases also cover a changed
// revision or authority of the same length, the number 2^32, which is one more than 32 bits hold,
// and text that is no SID.
INSTANTIATE_TEST_SUITE_P(
    Evtx, OtherSidShape,
    testing::Values(
        SidShapeCase{"one sub-authority more", [](std::string_view sid) { return std::string(sid) + "-7"; }},
        SidShapeCase{"one sub-authority less",
                     [](std::string_view sid) { return std::string(sid.substr(0, sid.rfind('-'))); }},
        SidShapeCase{"another authority",
                     [](std::string_view sid) {
                       // Keeps the text from the dash after the authority onward: "S-1-5-32-544"
                       // becomes "S-1-16-32-544", with the length unchanged.
                       return "S-1-16" + std::string(sid.substr(sid.find('-', sid.find('-', 2) + 1)));
                     }},
        SidShapeCase{"another revision", [](std::string_view sid) { return "S-2" + std::string(sid.substr(3)); }},
        SidShapeCase{"a sub-authority past 32 bits",
                     [](std::string_view sid) { return std::string(sid.substr(0, sid.rfind('-'))) + "-4294967296"; }},
        SidShapeCase{"no SID", [](std::string_view) { return std::string("nobody"); }},
        SidShapeCase{"empty", [](std::string_view) { return std::string(); }}));

// ---- Chunks put together here, for what the fixtures lack ----

// A chunk laid out as the format says, one token at a time. Every data string goes through
// `spell` and every SID through `spell_sid`, so that the same chunk can be built with its data
// as it is and as a rewrite should leave it. Names are stored where they are first used.
class ChunkBuilder {
 public:
  using Spell = std::function<std::string(std::string_view)>;

  // The signature is eight bytes counting the literal's terminating zero, and offset 40 holds the
  // header size. The remaining header fields depend on the records and wait for finish().
  ChunkBuilder(Spell spell, Spell spell_sid) : spell_(std::move(spell)), spell_sid_(std::move(spell_sid)) {
    std::memcpy(bytes_.data(), "ElfChnk", 8);
    put_le(bytes_, 40, 128, 4);
  }

  // The next write position. Callers note it before writing a token to know where that token lies.
  std::size_t at() const { return at_; }

  // Writes the 24-byte record header. The size is not known yet and stays 0 until end_record(),
  // which must be called before the next record begins.
  std::size_t begin_record() {
    record_ = at_;
    // The length is given because the signature contains zero bytes, at which a plain literal
    // would be cut short.
    raw(bytes_of(std::string_view("\x2a\x2a\0\0", 4)));
    number(0, 4);
    // Record numbers start at 1, which finish() relies on when it writes the number range to the
    // header.
    number(++records_, 8);
    number(0x01d3'0000'0000'0000, 8);  // written time
    return record_;
  }

  // Pads so that the record, with the trailing copy of its size, is a multiple of 8. With 101
  // bytes written, 7 zeros bring it to 108 and the copy makes 112; both size fields then hold 112.
  void end_record() {
    while ((at_ - record_ + 4) % 8 != 0) number(0, 1);
    number(at_ + 4 - record_, 4);
    put_le(bytes_, record_ + 4, at_ - record_, 4);
    last_record_ = record_;
  }

  Bytes finish() {
    // Two pairs of first and last record numbers, at 8 and 16 and at 24 and 32, filled alike.
    for (std::size_t field = 8; field < 40; field += 16) {
      put_le(bytes_, field, 1, 8);
      put_le(bytes_, field + 8, records_, 8);
    }
    put_le(bytes_, 44, last_record_, 4);
    put_le(bytes_, 48, at_, 4);
    // Has to come last, as the checksums cover the offsets stored just above and all records.
    recompute_checksums(bytes_);
    return bytes_;
  }

  void fragment() { raw({0x0f, 1, 1, 0}); }
  void end_of_file() { number(0x00, 1); }

  // An element start; its sizes are filled in when it closes.
  void open(std::string_view name, bool with_attributes, bool with_dependency) {
    // Bit 0x40 of the token says that an attribute list follows the name.
    number(with_attributes ? 0x41 : 0x01, 1);
    if (with_dependency) number(0xffff, 2);
    // Remembers where the size goes, right before its placeholder is written. The second field
    // stays 0 for an element without attributes.
    open_.push_back({at_, 0});
    number(0, 4);
    name_here(name);
    if (with_attributes) {
      open_.back().attribute_list = at_;
      number(0, 4);
    }
  }
  // An attribute's name; its value follows.
  void attribute(std::string_view name, bool more) {
    // Bit 0x40 here says that another attribute follows this one.
    number(more ? 0x46 : 0x06, 1);
    name_here(name);
  }
  // The attribute list ends before the closing token, so its size is filled in first and leaves
  // that byte out.
  void close_start() {
    end_attribute_list();
    number(0x02, 1);
  }
  // The token is written between the two steps because it counts towards the element's size but
  // not towards that of the attribute list.
  void close_empty() {
    end_attribute_list();
    number(0x03, 1);
    end_element();
  }
  void end() {
    number(0x04, 1);
    end_element();
  }

  // A value token and the string type, then a counted string. The value passes through `spell_`,
  // whereas names never do.
  void text(std::string_view value) {
    raw({0x05, 0x01});
    counted(spell_(value));
  }
  void cdata(std::string_view value) {
    number(0x07, 1);
    counted(spell_(value));
  }
  void processing_instruction(std::string_view target, std::string_view data) {
    number(0x0a, 1);
    name_here(target);
    number(0x0b, 1);
    counted(spell_(data));
  }
  void character_reference(std::uint16_t character) {
    number(0x08, 1);
    number(character, 2);
  }
  void entity_reference(std::string_view name) {
    number(0x09, 1);
    name_here(name);
  }
  void substitution(std::uint16_t id, unsigned char type) {
    number(0x0d, 1);
    number(id, 2);
    number(type, 1);
  }

  // A template instance with its definition stored right here; returns the definition's offset.
  std::size_t instance_with_definition(const std::function<void()>& definition) {
    // The instance start takes 10 bytes: two for token and version, four for the identifier, four
    // for the offset. A definition stored inline therefore begins at at_ + 10; an instance at 540
    // points to 550.
    const std::size_t definition_at = instance_start(at_ + 10);
    number(0, 4);  // next definition
    // Stands in for the GUID and is exactly 16 characters long, as the field requires.
    raw(bytes_of("GUID of template"));
    const std::size_t size_at = at_;
    number(0, 4);
    definition();
    // The size counts what follows the size field alone, hence the 4 taken off.
    put_le(bytes_, size_at, at_ - size_at - 4, 4);
    return definition_at;
  }
  // A template instance of a definition stored before.
  void instance_of(std::size_t definition_at) { instance_start(definition_at); }

  // The instance's values, each written by its own function.
  struct Value {
    unsigned char type;
    std::function<void()> write;
  };
  // The layout is a count, then a four-byte descriptor for each value, then all the data in the
  // same order. Sizes are unknown until the data is written, so each is put into its descriptor
  // afterwards: "user-bravo" has 10 characters and gets size 20.
  void values(const std::vector<Value>& values) {
    number(values.size(), 4);
    const std::size_t descriptors = at_;
    for (const Value& value : values) raw({0, 0, value.type, 0});
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t value_at = at_;
      values[i].write();
      put_le(bytes_, descriptors + 4 * i, at_ - value_at, 2);
    }
  }
  // Neither a count nor a terminator is stored; the length is in the descriptor alone.
  void utf16_value(std::string_view value) { raw(utf16(spell_(value))); }
  void ansi_value(std::string_view value) { raw(bytes_of(spell_(value))); }
  // The strings are told apart by a zero unit after each. {"one", "two"} takes 8 bytes twice, so
  // 16.
  void utf16_array_value(const std::vector<std::string_view>& values) {
    for (const std::string_view value : values) raw(utf16(spell_(value) + '\0'));
  }
  void sid_value(std::string_view sid) { raw(sid_bytes(spell_sid_(sid))); }
  // Overwrites bytes of the preallocated chunk and moves on; what is built has to fit in one
  // chunk.
  void raw(const Bytes& bytes) {
    std::ranges::copy(bytes, bytes_.begin() + at_);
    at_ += bytes.size();
  }
  void number(std::uint64_t value, std::size_t size) {
    put_le(bytes_, at_, value, size);
    at_ += size;
  }

 private:
  // Places of the sizes still owed to elements that are open. Elements close in the reverse order
  // of opening, so a stack is enough.
  struct OpenElement {
    std::size_t size_at;
    std::size_t attribute_list;
  };

  std::size_t instance_start(std::size_t definition_at) {
    raw({0x0c, 0x01});
    number(0x1234'5678, 4);  // template identifier
    number(definition_at, 4);
    return definition_at;
  }
  void name_here(std::string_view name) {
    // The reference points just past itself, so a field at 600 holds 604 and the name's entry
    // starts there. A name used again is written again in full.
    number(at_ + 4, 4);
    number(0, 4);  // next name offset
    number(0, 2);  // hash, which nothing here reads
    // The stored length leaves out the terminating zero that the next line adds.
    number(name.size(), 2);
    raw(utf16(std::string(name) + '\0'));
  }
  // The count is in UTF-16 units, which equals the byte length of the text because it is ASCII.
  void counted(std::string_view value) {
    number(value.size(), 2);
    raw(utf16(value));
  }
  void end_attribute_list() {
    // Zero can mean "no list" because writing starts at 512 and no list can lie at offset 0.
    // Taking the value also marks the list as closed.
    const std::size_t list_at = std::exchange(open_.back().attribute_list, 0);
    if (list_at) put_le(bytes_, list_at, at_ - list_at - 4, 4);
  }
  void end_element() {
    put_le(bytes_, open_.back().size_at, at_ - open_.back().size_at - 4, 4);
    open_.pop_back();
  }

  Spell spell_, spell_sid_;
  // Zero-filled, so padding, unset header fields and the space after the last record need no
  // writing.
  Bytes bytes_ = Bytes(chunk_size);
  std::size_t at_ = 512;
  std::size_t record_ = 0;
  std::size_t last_record_ = 0;
  std::size_t records_ = 0;
  std::vector<OpenElement> open_;
};

std::string as_is(std::string_view text) { return std::string(text); }

// Wraps at the end of the alphabet: 'z' is 122, and 122 - 25 = 97 is 'a'. Other characters stay,
// and the length never changes.
char16_t next_letter(char16_t c) {
  if ((c >= 'a' && c < 'z') || (c >= 'A' && c < 'Z')) return static_cast<char16_t>(c + 1);
  return c == 'z' || c == 'Z' ? static_cast<char16_t>(c - 25) : c;
}

// Each letter turned into the next: applied twice, it shows.
std::string shifted(std::string_view text) {
  std::string result;
  for (const char c : text) result += static_cast<char>(next_letter(static_cast<unsigned char>(c)));
  return result;
}

// Must do to the stored bytes just what shifted() and the "9" replacement do to the text given to
// the builder, as the two results are compared byte for byte.
const Rewriters shifting{
    [](std::span<unsigned char> utf16le) {
      // Pairs with a nonzero second byte are left alone. The ANSI value in the sample therefore
      // only comes out as expected if the rewriter hands over its characters as UTF-16 units.
      for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2)
        if (utf16le[i + 1] == 0) utf16le[i] = static_cast<unsigned char>(next_letter(utf16le[i]));
    },
    [](std::string_view sid) { return with_sub_authorities(sid, "9"); },
    [](std::span<unsigned char> bytes) {
      // Goes byte by byte, since the sample's binary value is plain ASCII and has no zero bytes
      // between its letters.
      for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(next_letter(byte));
    }};

// Where the synthetic chunk's parts lie, for the hostile cases to damage them.
struct Layout {
  // Offsets into the finished chunk. They hold for plain and rewritten builds alike, since each
  // replacement keeps the length.
  std::size_t forwarded_record, instance_record, reuse_record;
  std::size_t forwarded_event;  // its element start, without a dependency identifier
  std::size_t cdata;
  std::size_t instance_values;  // the count of the inline definition's instance values
  std::size_t reuse_instance;   // the template instance of the last record
};

// Three records: a forwarded event's plain binary XML; a template instance with its definition
// and a value of every kind that holds text; an instance of that same definition.
Layout build_sample(ChunkBuilder& b) {
  Layout layout{};
  layout.forwarded_record = b.begin_record();
  b.fragment();
  layout.forwarded_event = b.at();
  // Elements outside a template definition carry no dependency identifier, while those within one
  // do, so both forms are parsed.
  b.open("Event", true, false);
  b.attribute("Name", false);
  b.text("host-alpha");
  b.close_start();
  b.text("secret one");
  b.open("Script", false, false);
  b.close_start();
  layout.cdata = b.at();
  b.cdata("cdata two");
  b.end();
  b.character_reference(38);
  b.entity_reference("amp");
  b.processing_instruction("target", "pi three");
  b.open("Empty", false, false);
  b.close_empty();
  b.end();
  b.end_of_file();
  b.end_record();

  layout.instance_record = b.begin_record();
  b.fragment();
  const std::size_t definition = b.instance_with_definition([&] {
    b.fragment();
    b.open("Event", false, true);
    b.close_start();
    b.open("Data", true, true);
    b.attribute("Name", false);
    b.text("name in definition");
    b.close_start();
    // One substitution for each of the ten values below, all declared as strings. The true type is
    // in the value's descriptor, so SIDs and binaries are only treated properly if the rewriter
    // goes by that.
    for (std::uint16_t id = 0; id < 10; ++id) b.substitution(id, 0x01);
    b.end();
    b.end();
    b.end_of_file();
  });
  layout.instance_values = b.at();
  b.values({{0x01, [&] { b.utf16_value("user-bravo"); }},
            {0x81, [&] { b.utf16_array_value({"one", "two"}); }},
            {0x02, [&] { b.ansi_value("ansi charlie"); }},
            {0x0e, [&] { b.ansi_value("raw delta"); }},
            {0x13, [&] { b.sid_value("S-1-5-21-10-20-30-1001"); }},
            {0x93,
             [&] {
               b.sid_value("S-1-5-18");
               b.sid_value("S-1-5-21-10-20-30-500");
             }},
            {0x21,
             [&] {
               b.open("Nested", false, false);
               b.close_start();
               b.text("nested echo");
               b.end();
               b.end_of_file();
             }},
            {0x08, [&] { b.raw(bytes_of("abcd")); }},              // an unsigned number: stays
            {0x0f, [&] { b.raw(bytes_of("abcdefghijklmnop")); }},  // a GUID: stays
            {0x00, [] {}}});
  b.end_of_file();
  b.end_record();

  layout.reuse_record = b.begin_record();
  b.fragment();
  layout.reuse_instance = b.at();
  // The definition lies in the previous record and is now reached a second time. Its own text must
  // not be rewritten again, which a letter shift would reveal.
  b.instance_of(definition);
  // Gives one value to a definition with ten substitutions, which has to be accepted.
  b.values({{0x01, [&] { b.utf16_value("user-foxtrot"); }}});
  b.end_of_file();
  b.end_record();
  return layout;
}

Bytes sample_chunk(ChunkBuilder::Spell spell = as_is, ChunkBuilder::Spell spell_sid = as_is,
                   Layout* layout = nullptr) {
  ChunkBuilder builder(std::move(spell), std::move(spell_sid));
  const Layout built = build_sample(builder);
  if (layout) *layout = built;
  return builder.finish();
}

TEST(EvtxSample, EveryKindOfTextIsRewrittenOnceAndNothingElse) {
  Bytes chunk = sample_chunk();
  const Bytes expected = sample_chunk(shifted, [](std::string_view sid) { return with_sub_authorities(sid, "9"); });
  ASSERT_TRUE(checksums_verify(chunk));
  const auto rewrite = rewrite_chunk(ChunkSpan(chunk.data(), chunk_size), shifting);
  ASSERT_TRUE(rewrite) << rewrite.error().text;
  // The expected chunk has checksums computed by this test's own code, so equality covers those
  // along with the names, numbers and padding.
  EXPECT_TRUE(chunk == expected);
  EXPECT_EQ(rewrite->records, 3u);
  // 4 in the forwarded event, 1 in the definition (read once), 5 in the first instance's values
  // (an array's two parts apart), 1 in the second instance's.
  EXPECT_EQ(rewrite->strings, 11u);
  EXPECT_EQ(rewrite->binaries, 1u);
  // One single SID and the two in the SID array.
  EXPECT_EQ(rewrite->sids, 3u);
  EXPECT_EQ(rewrite->sids_refused, 0u);
}

struct DamagedChecksumCase {
  const char* what;
  std::size_t damaged_at;  // the stored checksum that is wrong, and stays as it is
  std::size_t sound_at;    // the other one, recomputed
};

void PrintTo(const DamagedChecksumCase& c, std::ostream* os) { *os << c.what; }

class DamagedChecksum : public testing::TestWithParam<DamagedChecksumCase> {};

// A checksum that was wrong before must stay wrong: renewing it would make a damaged chunk look
// intact. The sound one has to match the new content.
TEST_P(DamagedChecksum, StaysAsItWasWhileTheTextIsRewritten) {
  Bytes chunk = sample_chunk();
  chunk[GetParam().damaged_at] ^= 0x01;
  // The header checksum covers the records checksum: one stale records checksum is in it.
  if (GetParam().damaged_at == 52) put_le(chunk, 124, header_crc(chunk), 4);
  // Read after the damage, since this wrong value is the one that must still be there at the end.
  const std::uint32_t damaged = le32(chunk, GetParam().damaged_at);
  const auto rewrite = rewrite_chunk(ChunkSpan(chunk.data(), chunk_size), shifting);
  ASSERT_TRUE(rewrite) << rewrite.error().text;
  EXPECT_FALSE(contains(chunk, utf16("secret one")));
  EXPECT_EQ(le32(chunk, GetParam().damaged_at), damaged);
  const std::uint32_t sound = GetParam().sound_at == 52 ? records_crc(chunk) : header_crc(chunk);
  EXPECT_EQ(le32(chunk, GetParam().sound_at), sound);
}

INSTANTIATE_TEST_SUITE_P(Evtx, DamagedChecksum,
                         testing::Values(DamagedChecksumCase{"records checksum", 52, 124},
                                         DamagedChecksumCase{"header checksum", 124, 52}));

// ---- Hostile chunks: an error, the chunk as it was ----

struct HostileCase {
  const char* what;
  std::function<void(Bytes&, const Layout&)> damage;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, IsRefusedAndLeftAsItWas) {
  Layout layout{};
  Bytes chunk = sample_chunk(as_is, as_is, &layout);
  // The checksums are not renewed after the damage. A wrong checksum alone does not stop a
  // rewrite, so the refusal has to come from the damaged structure.
  GetParam().damage(chunk, layout);
  // Taken after the damage: the chunk must come back as it was handed in, even when the fault lies
  // in the last record and earlier text was already parsed.
  const Bytes before = chunk;
  const auto rewrite = rewrite_chunk(ChunkSpan(chunk.data(), chunk_size), masking);
  ASSERT_FALSE(rewrite);
  EXPECT_FALSE(rewrite.error().text.empty());
  EXPECT_TRUE(chunk == before);
}

// The offsets follow the builder's layout. In an instance, the definition offset comes after 2 + 4
// bytes, hence + 6. The definition size sits after the record header (24), fragment header (4),
// instance start (10), next offset and GUID (20). The four bytes before a record are the size copy
// of the record in front of it.
INSTANTIATE_TEST_SUITE_P(
    Evtx, Hostile,
    testing::Values(
        HostileCase{"free space offset past the chunk", [](Bytes& c, const Layout&) { put_le(c, 48, 0x10001, 4); }},
        HostileCase{"free space offset inside the last record",
                    [](Bytes& c, const Layout& l) { put_le(c, 48, l.reuse_record + 16, 4); }},
        HostileCase{"last record offset between records",
                    [](Bytes& c, const Layout& l) { put_le(c, 44, l.instance_record + 8, 4); }},
        HostileCase{"garbage offsets everywhere in the header",
                    [](Bytes& c, const Layout&) { std::fill(c.begin() + 8, c.begin() + 512, 0xee); }},
        HostileCase{"a record size past the chunk",
                    [](Bytes& c, const Layout& l) { put_le(c, l.instance_record + 4, 0x7fff'fff0, 4); }},
        HostileCase{"a record whose copy of its size differs",
                    [](Bytes& c, const Layout& l) { c[l.instance_record - 4] ^= 0x08; }},
        HostileCase{"a template definition offset pointing into its own instance",
                    [](Bytes& c, const Layout& l) { put_le(c, l.reuse_instance + 6, l.reuse_instance, 4); }},
        HostileCase{"a template definition offset past the chunk",
                    [](Bytes& c, const Layout& l) { put_le(c, l.reuse_instance + 6, 0xffff'fff0, 4); }},
        HostileCase{"a template definition offset after its instance",
                    [](Bytes& c, const Layout& l) { put_le(c, l.reuse_instance + 6, l.reuse_instance + 40, 4); }},
        HostileCase{"a template definition size past the record",
                    [](Bytes& c, const Layout& l) { put_le(c, l.instance_record + 24 + 4 + 10 + 20, 0xfff0, 4); }},
        HostileCase{"more template values than the record holds",
                    [](Bytes& c, const Layout& l) { put_le(c, l.instance_values, 0x1000'0000, 4); }},
        HostileCase{"a template value size past the record",
                    [](Bytes& c, const Layout& l) { put_le(c, l.instance_values + 4, 0xffff, 2); }},
        HostileCase{"an element size past its record",
                    [](Bytes& c, const Layout& l) { put_le(c, l.forwarded_event + 1, 0x8000, 4); }},
        HostileCase{"a CDATA length past its element",
                    [](Bytes& c, const Layout& l) { put_le(c, l.cdata + 1, 0x4000, 2); }},
        HostileCase{"an unknown token", [](Bytes& c, const Layout& l) { c[l.cdata] = 0x1f; }}));

// Template instances inside binary XML values inside template instances, `levels` deep; and
// elements inside elements.
Bytes nested_chunk(int value_levels, int element_levels) {
  ChunkBuilder b(as_is, as_is);
  b.begin_record();
  b.fragment();
  // Stored once in the outermost instance; the inner instances point back to it, so depth costs
  // little space.
  const std::size_t definition = b.instance_with_definition([&] {
    b.fragment();
    b.open("Event", false, true);
    b.close_start();
    b.substitution(0, 0x21);
    b.end();
    b.end_of_file();
  });
  // A std::function held by reference, because a lambda cannot otherwise call itself by name.
  std::function<void(int)> nest = [&](int levels) {
    if (levels == 0) {
      for (int i = 0; i < element_levels; ++i) {
        b.open("E", false, false);
        b.close_start();
      }
      b.text("deepest");
      for (int i = 0; i < element_levels; ++i) b.end();
      b.end_of_file();
      return;
    }
    b.instance_of(definition);
    b.values({{0x21, [&] { nest(levels - 1); }}});
  };
  // The outer instance adds one level of its own: with value_levels 4 there are five instances
  // inside one another, and the elements and text sit in the innermost value.
  b.values({{0x21, [&] { nest(value_levels); }}});
  b.end_of_file();
  b.end_record();
  return b.finish();
}

struct NestingCase {
  int value_levels, element_levels;
  bool refused;
};

void PrintTo(const NestingCase& c, std::ostream* os) {
  *os << c.value_levels << " values and " << c.element_levels << " elements deep";
}

class Nesting : public testing::TestWithParam<NestingCase> {};

TEST_P(Nesting, TooDeepIsRefusedAndLeftAsItWas) {
  Bytes chunk = nested_chunk(GetParam().value_levels, GetParam().element_levels);
  const Bytes before = chunk;
  const auto rewrite = rewrite_chunk(ChunkSpan(chunk.data(), chunk_size), masking);
  if (GetParam().refused) {
    ASSERT_FALSE(rewrite);
    EXPECT_TRUE(chunk == before);
  } else {
    ASSERT_TRUE(rewrite) << rewrite.error().text;
    // The innermost text must be gone, which shows that an accepted chunk was followed all the way
    // down and not just to some depth.
    EXPECT_FALSE(contains(chunk, utf16("deepest")));
  }
}

// Values and elements are each driven too deep on their own, so a limit on one kind cannot cover
// for a missing limit on the other. The first case is moderate nesting that has to work.
INSTANTIATE_TEST_SUITE_P(Evtx, Nesting,
                         testing::Values(NestingCase{4, 16, false}, NestingCase{40, 1, true},
                                         NestingCase{1, 400, true}));

// Every byte of the sample's records damaged in turn: the rewrite either succeeds, with the
// checksums right and the record headers kept, or refuses and leaves the chunk as it was.
TEST(EvtxSample, AnyDamagedByteIsRewrittenSoundlyOrRefused) {
  const Bytes sample = sample_chunk();
  std::size_t refused = 0, rewritten = 0;
  for (std::size_t at = 512; at < le32(sample, 48); ++at) {
    // All bits clear, all bits set, and one bit flipped. A byte that already is 0x00 or 0xff stays
    // the same in one of the three rounds, which then is an ordinary rewrite.
    for (const int value : {0x00, 0xff, sample[at] ^ 0x40}) {
      Bytes chunk = sample;
      chunk[at] = static_cast<unsigned char>(value);
      // Without this the stored checksums would be wrong from the start and would stay so, and the
      // check after a successful rewrite would fail for that reason alone.
      recompute_checksums(chunk);
      const Bytes before = chunk;
      const auto rewrite = rewrite_chunk(ChunkSpan(chunk.data(), chunk_size), masking);
      if (rewrite) {
        ++rewritten;
        ASSERT_TRUE(checksums_verify(chunk)) << "byte " << at;
        ASSERT_TRUE(only_record_data_differs(before, chunk)) << "byte " << at;
      } else {
        ++refused;
        ASSERT_TRUE(chunk == before) << "byte " << at;
      }
    }
  }
  // Both outcomes must occur, or one of the two branches above would have checked nothing.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(rewritten, 0u);
}

}  // namespace
}  // namespace vkt::privacy::evtx
