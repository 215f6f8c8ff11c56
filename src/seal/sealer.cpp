/*
 * Turns a byte stream into a sealed file, appended piece by piece to the caller's buffer. `start`
 * must come first, because it yields the sealer with its payload key; `add` may follow any number
 * of times, then `finish`. Both pass chunks to `seal_chunk` in stream order, which the running
 * chunk number depends on.
 */
#include "seal/sealer.h"

#include <algorithm>

#include "seal/x25519_stanza.h"

namespace vkt::seal {

Result<Sealer> Sealer::start(std::span<const Recipient> recipients, std::vector<unsigned char>& out) {
  if (recipients.empty()) return fail("no recipient to seal for");
  VKT_TRY(start_sodium());
  FileKey file_key;
  random_bytes(file_key.span());
  std::vector<Stanza> stanzas;
  for (const auto& recipient : recipients) {
    VKT_TRY_ASSIGN(auto stanza, wrap_for_recipient(file_key, recipient));
    stanzas.push_back(std::move(stanza));
  }
  std::string before_mac = header_before_mac(stanzas);
  const auto mac = header_mac(file_key, before_mac);
  const std::string header = finish_header(std::move(before_mac), mac);
  PayloadNonce nonce;
  random_bytes(nonce);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  return Sealer(payload_key(file_key, nonce));
}

void Sealer::seal_chunk(std::span<const unsigned char> plain, bool last, std::vector<unsigned char>& out) {
  const size_t at = out.size();
  out.resize(at + plain.size() + aead_tag_size);
  // The counter moves on with each chunk, so no two chunks under this key share a nonce. The
  // pointer is taken after the resize, which may move the buffer.
  aead_seal(key_, chunk_nonce(next_chunk_++, last), plain, out.data() + at);
}

void Sealer::add(std::span<const unsigned char> plain, std::vector<unsigned char>& out) {
  while (!plain.empty()) {
    if (pending_.size() == chunk_size) {  // more follows: not the last
      seal_chunk(pending_, false, out);
      pending_.clear();
    }
    // Whole chunks straight from the input while more bytes follow them.
    if (pending_.empty() && plain.size() > chunk_size) {
      seal_chunk(plain.first(chunk_size), false, out);
      plain = plain.subspan(chunk_size);
      continue;
    }
    const size_t take = std::min(plain.size(), chunk_size - pending_.size());
    pending_.insert(pending_.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(take));
    plain = plain.subspan(take);
  }
}

void Sealer::finish(std::vector<unsigned char>& out) {
  if (finished_) return;
  // An empty stream still gets one last chunk of zero plain bytes, which is just a tag.
  seal_chunk(pending_, true, out);
  wipe(pending_);
  pending_.clear();
  finished_ = true;
}

}  // namespace vkt::seal
