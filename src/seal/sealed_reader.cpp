/*
 * Gives random access to the plain bytes of a sealed file, read through the caller's function.
 * Opening goes in a fixed order: header, file key, header MAC, nonce, layout, last chunk; a reader
 * is handed out only when each step has passed. After that, read_at turns an offset into a chunk
 * index and open_chunk decrypts that chunk unless it is the one already held. One chunk is held at
 * a time in buffers the methods share, so calls on one reader must not overlap. Other chunks are
 * authenticated only when they are read or when verify walks over them.
 */
#include "seal/sealed_reader.h"

#include <algorithm>

namespace vkt::seal {
namespace {

// The index counts from zero and the message from one: index 0 of 3 reads "chunk 1 of 3".
std::string chunk_name(std::uint64_t index, std::uint64_t chunks) {
  return "chunk " + std::to_string(index + 1) + " of " + std::to_string(chunks);
}

// Callers ask only for ranges inside the size given to open, so a short read means that the file
// has shrunk.
Result<void> read_exactly(SealedReader::ReadAt& read, std::uint64_t offset, std::span<unsigned char> into) {
  VKT_TRY_ASSIGN(const size_t got, read(offset, into));
  if (got != into.size()) return fail("the file became shorter while it was read");
  return {};
}

std::unexpected<Error> unsupported(std::string_view what) { return fail(std::string(unsupported_seal).append(what)); }

// age's text armor, which may follow white space: "-----BEGIN AGE ENCRYPTED FILE-----" (or a
// line like it: still armor, only a damaged one).
bool is_armored(std::span<const unsigned char> first_bytes) {
  std::string_view text(reinterpret_cast<const char*>(first_bytes.data()), first_bytes.size());
  // Text of nothing but white space makes the search return npos, which min turns into removing
  // everything.
  text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
  if (!text.starts_with("-----")) return false;
  std::string line(text.substr(0, text.find('\n')));
  std::ranges::transform(line, line.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; });
  return line.find("AGE ENCRYPTED") != std::string::npos;
}

// front() relies on parse_stanza, which refuses a stanza without arguments.
bool has_stanza(const ParsedHeader& header, std::string_view type) {
  return std::ranges::any_of(header.stanzas, [&](const Stanza& s) { return s.arguments.front() == type; });
}

// Seals for recipients of kinds this reader has no keys of: a passphrase's header holds its
// stanza alone, and is refused at once; a post-quantum key's may also hold X25519 stanzas, which
// a given key may still open.
constexpr std::string_view passphrase_seal = "a seal for a passphrase (scrypt)";
constexpr std::string_view post_quantum_seal = "a seal for a post-quantum key (mlkem768x25519)";

// Tries each identity on each stanza. An empty result means the pair does not match and the search
// goes on; an error ends it at once. A post-quantum stanza changes only the message given when no
// key fits.
Result<FileKey> unwrap_file_key(const ParsedHeader& header, std::span<const Identity> identities) {
  const bool post_quantum = has_stanza(header, "mlkem768x25519");
  if (identities.empty()) return post_quantum ? unsupported(post_quantum_seal) : fail(std::string(no_identity_text));
  for (const auto& identity : identities) {
    for (const auto& stanza : header.stanzas) {
      VKT_TRY_ASSIGN(auto file_key, unwrap_with_identity(stanza, identity), "the seal's header is damaged: ");
      if (file_key) return std::move(*file_key);
    }
  }
  return post_quantum ? unsupported(post_quantum_seal) : fail(std::string(no_matching_key_text));
}

}  // namespace

// Any version counts, so a file of another age version is still recognised as a seal, and
// parse_header can then name the version as the problem.
bool looks_sealed(std::span<const unsigned char> first_bytes) {
  const std::string_view text(reinterpret_cast<const char*>(first_bytes.data()), first_bytes.size());
  return text.starts_with(any_version) || is_armored(first_bytes);
}

SealedReader::SealedReader(ReadAt read, const Key32& key, std::uint64_t payload_start, PayloadLayout layout,
                           size_t stanzas)
    : read_(std::move(read)), key_(key), payload_start_(payload_start), layout_(layout), stanzas_(stanzas),
      sealed_(sealed_chunk_size), plain_(chunk_size) {}

Result<SealedReader> SealedReader::open(ReadAt read, std::uint64_t size, std::span<const Identity> identities) {
  VKT_TRY(start_sodium());
  // The header's size is not known yet, so up to max_header_size bytes are read; a smaller file is
  // read whole.
  std::vector<unsigned char> head(static_cast<size_t>(std::min<std::uint64_t>(size, max_header_size)));
  VKT_TRY(read_exactly(read, 0, head));
  // Must come before parse_header, which would report armor as a missing version line.
  if (is_armored(head)) return unsupported("a seal in age's text armor (`age -d` opens it)");
  const auto header = parse_header(head);
  if (!header) {
    if (!header.error().cut) return fail("the seal's header is damaged: " + header.error().text);
    // The header ran past the bytes read. If the file has more, the limit was reached; otherwise
    // the file itself ends there.
    if (head.size() < size) return fail("the seal's header is longer than " + std::to_string(max_header_size) + " bytes");
    return fail("the seal is cut inside its header");
  }
  if (has_stanza(*header, "scrypt")) return unsupported(passphrase_seal);
  VKT_TRY_ASSIGN(const FileKey file_key, unwrap_file_key(*header, identities));
  const std::string_view before_mac(reinterpret_cast<const char*>(head.data()), header->mac_covers);
  // The MAC's key comes from the file key, so the header can be authenticated only after a stanza
  // has been unwrapped. The payload is not touched before this matches.
  if (!equal_in_constant_time(header_mac(file_key, before_mac), header->mac))
    return fail("the seal's header is damaged: its MAC does not match");

  const std::uint64_t payload_start = header->length + payload_nonce_size;
  // Also keeps size - payload_start below from wrapping around.
  if (size < payload_start) return fail("the seal is cut: it ends inside its payload's nonce");
  PayloadNonce nonce;
  VKT_TRY(read_exactly(read, header->length, nonce));
  VKT_TRY_ASSIGN(const auto layout, payload_layout(size - payload_start));
  SealedReader reader(std::move(read), payload_key(file_key, nonce), payload_start, layout, header->stanzas.size());

  // The last chunk must open as the last: a file cut at a chunk's end has a whole chunk there
  // that was sealed as one of the middle.
  const std::uint64_t last = layout.chunks - 1;
  VKT_TRY_ASSIGN(const bool last_opens, reader.try_open(last, true));
  if (last_opens) return reader;
  // This second try only chooses the message: a chunk that opens as a middle one proves a cut, and
  // open fails either way.
  VKT_TRY_ASSIGN(const bool middle_opens, reader.try_open(last, false));
  if (middle_opens)
    return fail("the seal is cut: it ends after " + chunk_name(last, layout.chunks) + ", which is not its last chunk");
  return fail("the seal is damaged or cut: its last chunk (" + chunk_name(last, layout.chunks) + ") does not open");
}

// False means the chunk did not authenticate; an error means it could not be read. The cache mark
// is cleared first because plain_ is about to be overwritten, so a failed try leaves no chunk
// marked as held.
Result<bool> SealedReader::try_open(std::uint64_t index, bool last) {
  cached_.reset();
  const auto sealed = std::span(sealed_).first(layout_.sealed_size_of(index));
  VKT_TRY(read_exactly(read_, payload_start_ + layout_.offset_of(index), sealed));
  if (!aead_open(key_, chunk_nonce(index, last), sealed, plain_.data())) return false;
  cached_ = index;
  return true;
}

Result<void> SealedReader::open_chunk(std::uint64_t index) {
  if (cached_ == index) return {};
  // Index and last mark are part of the nonce, so a chunk moved to another place does not open.
  VKT_TRY_ASSIGN(const bool opened, try_open(index, index + 1 == layout_.chunks));
  if (!opened) {
    const std::uint64_t from = payload_start_ + layout_.offset_of(index);
    return fail("the seal is damaged: " + chunk_name(index, layout_.chunks) + " (bytes " + std::to_string(from) +
                " to " + std::to_string(from + layout_.sealed_size_of(index) - 1) + " of the file) does not open");
  }
  return {};
}

// Returns fewer bytes than asked only at the end of the plain text, and 0 from there on. A read
// may span chunks: 20 bytes at offset 65530 take 6 from chunk 0 and 14 from chunk 1. If a chunk
// fails, the whole call fails, though into may already be partly filled.
Result<size_t> SealedReader::read_at(std::uint64_t offset, std::span<unsigned char> into) {
  size_t done = 0;
  while (done < into.size() && offset < layout_.plain_size) {
    const std::uint64_t index = offset / chunk_size;
    VKT_TRY(open_chunk(index));
    const size_t within = static_cast<size_t>(offset % chunk_size);
    const size_t plain_in_chunk = layout_.sealed_size_of(index) - aead_tag_size;
    // As offset is below plain_size, within is less than plain_in_chunk, so the difference cannot
    // wrap and each round copies at least one byte.
    const size_t take = std::min(into.size() - done, plain_in_chunk - within);
    std::copy_n(plain_.begin() + static_cast<std::ptrdiff_t>(within), take, into.begin() + static_cast<std::ptrdiff_t>(done));
    done += take;
    offset += take;
  }
  return done;
}

// Decrypts the chunks in order and stops at the first that fails. The chunk already held is not
// read again, so right after open a one-chunk payload passes without another read.
Result<void> SealedReader::verify() {
  for (std::uint64_t index = 0; index < layout_.chunks; ++index) VKT_TRY(open_chunk(index));
  return {};
}

}  // namespace vkt::seal
