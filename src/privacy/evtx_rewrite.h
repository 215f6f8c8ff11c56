#pragma once
// Rewriting the strings of a Windows event log (.evtx) in place, each to a replacement of the
// same size, so that the file stays a valid event log: one 64 KiB chunk at a time, with the
// chunk's two CRC-32 checksums recomputed. The caller supplies the replacements (the masking
// engine); this module only finds the strings and the binary SIDs in the records' binary XML.
//
// Rewritten: the UTF-16 strings of template values (types 0x01 and each part of 0x81), ANSI
// strings (0x02, 0x82) seen as single-byte text, binary SIDs (0x13, 0x93) through `sid`, binary
// values (0x0e) through `binary`, nested binary XML values (0x21) recursively, and the Value
// text, CDATA and PI data of the records' own binary XML and of the template definitions the
// records use (each definition once). Names (elements, attributes, entities), every other value
// type, and every size, count, identifier and offset stay. Nothing outside the records changes:
// not the chunk header's tables, not the unused space after the records (where older copies of
// records may linger, and which no checksum covers).
//
// The file header needs no change: its checksum covers only its first 120 bytes, which hold no
// strings.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::privacy::evtx {

inline constexpr std::size_t file_header_size = 4096;
inline constexpr std::size_t chunk_size = 65536;

// Whether the bytes begin with an EVTX file header ("ElfFile\0").
bool is_evtx(std::span<const unsigned char> start);
// Whether the bytes begin with a chunk header ("ElfChnk\0"); the blocks of a log that was never
// filled are all zeros instead, and hold nothing to rewrite.
bool is_chunk(std::span<const unsigned char> start);

struct Rewriters {
  // One string of a record as UTF-16LE bytes (no terminator), rewritten in place: its size must
  // stay. Unset: strings stay as they are.
  std::function<void(std::span<unsigned char> utf16le)> text;
  // A SID as text ("S-1-5-21-1-2-3-1001"); returns its replacement, which is used only when it
  // has the same revision, authority and number of sub-authorities (so the binary SID keeps its
  // length). Unset: SIDs stay as they are.
  std::function<std::string(std::string_view sid)> sid;
  // A binary value (type 0x0e), rewritten in place, its size kept. Providers put text there too
  // (the event log service its computer names, as NUL-separated UTF-16), so a caller may scan it
  // like a UTF-16LE string. Unset: binary values stay as they are.
  std::function<void(std::span<unsigned char> bytes)> binary;
};

// What one chunk's rewrite visited.
struct ChunkRewrite {
  std::size_t records = 0;       // event records walked
  std::size_t strings = 0;       // strings handed to `text` (the parts of an array one by one)
  std::size_t binaries = 0;      // binary values handed to `binary`
  std::size_t sids = 0;          // binary SIDs handed to `sid`
  std::size_t sids_refused = 0;  // of those, the ones whose replacement had another shape: kept
};

// Rewrites one chunk (it begins "ElfChnk\0") in place. Each of its two checksums that matched
// before is recomputed; one that did not stays as it was, so a damaged chunk is not passed off as
// sound. A chunk that does not parse is left byte for byte as it was and the error says why.
Result<ChunkRewrite> rewrite_chunk(std::span<unsigned char, chunk_size> chunk, const Rewriters& rewriters);

// Zeroes a chunk's space after its records (from its free space offset on), where Windows leaves
// older copies of records: no reader shows them as records, no checksum covers them, and they
// hold the same personal data. Nothing changes in a chunk whose offset lies outside it.
void clear_unused_space(std::span<unsigned char, chunk_size> chunk);

}  // namespace vkt::privacy::evtx
