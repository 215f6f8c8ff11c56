#pragma once
// Seals a stream as it is written: the header (a stanza per recipient, its MAC) and the
// payload's nonce first, then each 64 KiB chunk once the next byte shows it is not the last,
// and the last chunk at the end. Memory stays at one chunk whatever the size. The file key is
// drawn from the system's random source, used for the stanzas and the two keys derived from it,
// and wiped before `start` returns; only the payload key is kept, and wiped with the sealer.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.h"
#include "seal/age_keys.h"
#include "seal/payload.h"

namespace vkt::seal {

class Sealer {
 public:
  // Appends the header and the payload's nonce to `out`.
  static Result<Sealer> start(std::span<const Recipient> recipients, std::vector<unsigned char>& out);

  // Appends the sealed chunks that `plain` completes to `out`; the bytes of a chunk that may
  // still be the last are held back.
  void add(std::span<const unsigned char> plain, std::vector<unsigned char>& out);
  // Appends the last chunk; nothing may be added afterwards.
  void finish(std::vector<unsigned char>& out);
  bool finished() const { return finished_; }

 private:
  explicit Sealer(const Key32& key) : key_(key) { pending_.reserve(chunk_size); }
  void seal_chunk(std::span<const unsigned char> plain, bool last, std::vector<unsigned char>& out);

  Key32 key_;
  std::uint64_t next_chunk_ = 0;
  std::vector<unsigned char> pending_;  // at most one chunk, not yet known not to be the last
  bool finished_ = false;
};

}  // namespace vkt::seal
