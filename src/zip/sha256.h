#pragma once
// SHA-256 (FIPS 180-4) over bytes that arrive in pieces: the archive's checksum is taken as the
// archive is written, so nobody has to read the file again to tell it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vkt::zip {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  // With the processor's SHA instructions where it has them (the digest of a whole archive is
  // taken on the thread that writes it, where it would otherwise cost as much as the
  // encryption); false forces the portable code.
  explicit Sha256(bool use_sha_instructions = true);
  // Which of the two codes this object runs.
  bool uses_sha_instructions() const { return sha_instructions_; }
  void update(const unsigned char* data, size_t size);
  // The digest of everything given so far; the object then starts over.
  Sha256Digest finish();

 private:
  void compress(const unsigned char* blocks, size_t count);

  bool sha_instructions_;
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  size_t pending_size_ = 0;
  std::uint64_t total_ = 0;  // bytes given so far
};

// Whether the processor has the SHA extensions and the SSSE3 and SSE4.1 their code needs, as
// CPUID reports them; false on other processors.
bool has_sha_instructions();

// The digest as 64 lowercase hex digits, as sha256sum and Python's hexdigest() print it.
std::string to_hex(const Sha256Digest& digest);

}  // namespace vkt::zip
