/*
 * Hashes a stream in blocks of 64 bytes. update() first fills up a block left over from earlier
 * calls, passes whole blocks to compress() straight from the caller's memory and keeps the
 * remainder in pending_, which therefore holds fewer than 64 bytes between calls. compress()
 * advances state_ with either the SHA instructions or the portable rounds, a choice made once in
 * the constructor. finish() sends the padding through update() as well, so the last block takes
 * the same path, and then resets the object.
 */
#include "zip/sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VKT_SHA_X86 1
#endif

namespace vkt::zip {
namespace {

// Kept in round order, since the SHA-instruction code loads four neighbours at a time.
constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> initial_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t load_big_endian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

void compress_portable(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
  std::array<std::uint32_t, 64> w;
  for (size_t i = 0; i < 16; ++i) w[i] = load_big_endian(block + 4 * i);
  // Each further word depends on those 16, 15, 7 and 2 places back: w[16] comes from w[0], w[1],
  // w[9] and w[14].
  for (size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // These are copies; state keeps the values from before the block, which are added back at the
  // end.
  auto [a, b, c, d, e, f, g, h] = state;
  for (size_t i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                             round_constants[i] + w[i];
    const std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> added{a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < 8; ++i) state[i] += added[i];
}

#ifdef VKT_SHA_X86
// The SHA extensions' rounds: four rounds a group, two per instruction, the state kept as ABEF
// and CDGH; each group's message words are made from the four groups before it.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_instructions(std::array<std::uint32_t, 8>& state,
                                                                             const unsigned char* blocks,
                                                                             size_t count) {
  // Reverses the bytes within each 32-bit lane, because message words are big-endian and x86 loads
  // are little-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Names list the lanes from highest to lowest: loading a, b, c, d from memory puts a in the
  // lowest lane, hence dcba. The next four steps regroup the halves into the two layouts that the
  // round instruction expects.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    // A ring of four vectors: each new group of message words overwrites the oldest one.
    __m128i words[4];
    for (size_t i = 0; i < 4; ++i)
      words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_swap);
    for (size_t group = 0; group < 16; ++group) {
      const __m128i& current = words[group % 4];
      __m128i input = _mm_add_epi32(
          current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * group])));
      // After two rounds the old ABEF serves unchanged as the new CDGH, so the instruction returns
      // only the new ABEF. Storing that in cdgh swaps the roles of the two variables, and the
      // second call swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      if (group >= 3 && group <= 14) {  // the words of the next group
        __m128i& next = words[(group + 1) % 4];
        // Adds the words 7 places back: in group 3, which makes w[16] to w[19], these are w[9] to
        // w[12]. It has to read the vector before the msg1 step below overwrites it.
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, words[(group + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
      }
      // The round instruction uses only the two low lanes, so the upper two inputs move down.
      input = _mm_shuffle_epi32(input, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, input);
      // Begins the schedule for the vector of the group before, which is completed two groups
      // later: group 1 prepares w[0] to w[3], and group 3 turns them into w[16] to w[19].
      if (group >= 1 && group <= 12) {
        __m128i& previous = words[(group + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // Undoes the regrouping, so that state_ has the same word order whichever code ran.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}
#endif

}  // namespace

bool has_sha_instructions() {
#ifdef VKT_SHA_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Evaluated now because the next CPUID call overwrites c.
  const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA);
#else
  return false;
#endif
}

// Asking for the instructions is not enough: without processor support they would raise an illegal
// instruction fault, so the object then uses the portable code.
Sha256::Sha256(bool use_sha_instructions)
    : sha_instructions_(use_sha_instructions && has_sha_instructions()), state_(initial_state) {}

void Sha256::compress(const unsigned char* blocks, size_t count) {
#ifdef VKT_SHA_X86
  if (sha_instructions_) return compress_sha_instructions(state_, blocks, count);
#endif
  for (; count > 0; --count, blocks += 64) compress_portable(state_, blocks);
}

void Sha256::update(const unsigned char* data, size_t size) {
  total_ += size;
  // With 3 bytes pending, 200 new ones split into 61 that complete the block, 128 compressed
  // directly as two blocks and 11 kept.
  if (pending_size_ > 0) {
    const size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    compress(pending_.data(), 1);
    pending_size_ = 0;
  }
  compress(data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha256Digest Sha256::finish() {
  // Taken before the padding goes through update(), which adds to total_.
  const std::uint64_t bits = total_ * 8;
  // A one bit, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  std::array<unsigned char, 72> tail{0x80};
  // With 3 bytes pending, 52 zeros make a tail of 61 and fill one block. With 56 pending the
  // length no longer fits, so 63 zeros make a tail of 72, the longest possible, and fill two.
  const size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_ - 1;
  for (size_t i = 0; i < 8; ++i) tail[1 + zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(tail.data(), 1 + zeros + 8);

  Sha256Digest digest;
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
  // The padding ended on a block boundary, so state_ was final and can now be reset for the next
  // message.
  state_ = initial_state;
  pending_size_ = 0;
  total_ = 0;
  return digest;
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) {
    // The high half goes first, and leading zeros stay: 0x0f becomes "0f".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace vkt::zip
