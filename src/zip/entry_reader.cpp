/*
 * Verifies an entry by reading it back. read() turns away what it cannot decode, has the local
 * header compared with the directory, then takes the compressed bytes piece by piece through
 * decryption and inflation into Output, which updates the CRC-32 and size before the sink gets the
 * piece. Keys and inflater state carry over from piece to piece, so the order of reads matters.
 * The sink sees data before the final size and CRC-32 comparisons, so what it received counts as
 * verified only once read() returns the status ok.
 */
#include "zip/entry_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "zip/entry_decipher.h"
#include "zip/local_header.h"

namespace vkt::zip {
namespace {

constexpr size_t buffer_size = 256 * 1024;
constexpr std::uint16_t method_stored = 0, method_deflate = 8;

// What other archivers use that this reader does not read, by method number.
std::string method_name(std::uint16_t method) {
  switch (method) {
    case 1: return "Shrink";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "compression method " + std::to_string(method);
  }
}

std::string hex32(std::uint32_t value) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%08x", value);
  return text.data();
}

EntryCheck damaged(std::string detail) { return {EntryStatus::damaged, std::move(detail)}; }

// The running CRC-32 and size of what an entry reads back to, passed on to the caller's sink.
struct Output {
  const DataSink& sink;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  Result<void> take(std::span<const unsigned char> data) {
    for (auto rest = data; !rest.empty();) {
      // zlib's crc32 takes its length as uInt, so a longer span is fed in parts of at most 1 GiB.
      const auto part = static_cast<uInt>(std::min<size_t>(rest.size(), 1u << 30));
      crc = static_cast<std::uint32_t>(crc32(crc, rest.data(), part));
      rest = rest.subspan(part);
    }
    size += data.size();
    return sink(data);
  }
};

}  // namespace

EntryReader::EntryReader(InputFile& file, std::string_view password, Inflater inflater)
    : file_(&file), password_(password), inflater_(std::move(inflater)), in_(buffer_size), out_(buffer_size) {}

Result<EntryReader> EntryReader::create(InputFile& file, std::string_view password) {
  VKT_TRY_ASSIGN(auto inflater, Inflater::create());
  return EntryReader(file, password, std::move(inflater));
}

Result<EntryCheck> EntryReader::read(const DirectoryEntry& entry, const DataSink& sink) {
  if (entry.method != method_stored && entry.method != method_deflate)
    return EntryCheck{EntryStatus::unsupported, method_name(entry.method)};
  if (entry.flags & (1 << 6)) return EntryCheck{EntryStatus::unsupported, "strong encryption"};
  VKT_TRY_ASSIGN(const LocalHeader local, read_local_header(*file_, entry));
  if (!local.problem.empty()) return damaged(local.problem);
  EntryCheck check;
  std::uint64_t offset = local.data_offset;

  std::uint64_t remaining = entry.compressed;
  std::optional<EntryDecipher> decipher;
  if (entry.encrypted()) {
    std::array<unsigned char, EntryDecipher::header_size> header;
    VKT_TRY_ASSIGN(const size_t got, file_->read_at(offset, header));
    if (remaining < header.size() || got != header.size()) return damaged("its encryption header is cut short");
    decipher.emplace(password_, header);
    // Just one byte is compared: a DOS time of 0x6A2F gives 0x6A, a CRC-32 of 0x1234ABCD gives
    // 0x12.
    const auto check_byte =
        static_cast<unsigned char>(entry.has_data_descriptor() ? entry.dos_time >> 8 : entry.crc >> 24);
    if (!decipher->accepted(check_byte))
      return EntryCheck{EntryStatus::password_rejected, "the password does not open it"};
    // The recorded compressed size includes the encryption header: 112 bytes leave 100 of data.
    offset += header.size();
    remaining -= header.size();
  }

  Output output{sink};
  const bool deflated = entry.method == method_deflate;
  // Stored data has no end marker, so it counts as ended from the start. A Deflate stream has to
  // report its final block, so a deflated entry with no compressed bytes comes out as damaged.
  bool ended = !deflated;
  // The entry before may have returned in the middle of its stream.
  if (deflated) inflater_.reset();
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(remaining, in_.size()));
    VKT_TRY_ASSIGN(const size_t got, file_->read_at(offset, std::span(in_).first(want)));
    if (got == 0) return damaged("the archive ends inside its data: the archive is truncated");
    offset += got;
    remaining -= got;
    // Just the bytes this read delivered, once and in order, since the keys change with each byte.
    if (decipher) decipher->decrypt(in_.data(), got);
    auto rest = std::span<const unsigned char>(in_).first(got);
    if (!deflated) {
      VKT_TRY(output.take(rest));
      continue;
    }
    // One piece of input can fill the output buffer many times, so this goes on while input is
    // left or the stream is still open.
    while (!rest.empty() || !ended) {
      if (ended) return damaged("its data goes on after the end of its compressed stream");
      auto step = inflater_.inflate(rest, out_);
      if (!step) return damaged(step.error().text);
      rest = rest.subspan(step->consumed);
      ended = step->ended;
      VKT_TRY(output.take(std::span<const unsigned char>(out_).first(step->produced)));
      // More output may be pending only while the output room was filled.
      if (rest.empty() && step->produced < out_.size()) break;
      // Without progress the same call would repeat forever; a stream left open here is caught
      // after the outer loop.
      if (step->consumed == 0 && step->produced == 0) break;
    }
  }
  if (!ended) return damaged("its compressed data ends before its stream does");
  // The size is compared first, so crc_mismatch is left for data of the right length with other
  // content.
  if (output.size != entry.uncompressed)
    return damaged("it reads back to " + std::to_string(output.size) + " bytes, the directory says " +
                   std::to_string(entry.uncompressed));
  if (output.crc != entry.crc)
    return EntryCheck{EntryStatus::crc_mismatch,
                      "its data has CRC-32 " + hex32(output.crc) + ", the directory says " + hex32(entry.crc)};
  return check;
}

}  // namespace vkt::zip
