// SHA-256 against the examples of FIPS 180-2 (appendix B) and NIST's byte-oriented vectors, fed
// whole and in pieces of every size that straddles the 64-byte block and the 56-byte padding edge.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zip/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using vkt::zip::Sha256;

std::string digest_of(std::string_view bytes, size_t piece, bool sha_instructions) {
  Sha256 sha(sha_instructions);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t take = std::min(piece, bytes.size() - at);
    sha.update(reinterpret_cast<const unsigned char*>(bytes.data() + at), take);
  }
  return vkt::zip::to_hex(sha.finish());
}

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, KnownVectorsWholeAndInPieces) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding needs a second block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The processor's SHA instructions where it has them (the digest is the same either way), and
  // the portable code.
  for (const bool sha_instructions : {true, false}) {
    for (const auto& [message, digest] : vectors) {
      for (const size_t piece : {size_t{1}, size_t{3}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65},
                                 size_t{4096}, message.size() + 1}) {
        if (message.size() > 1000 && piece < 55) continue;  // a million one-byte calls say nothing more
        EXPECT_EQ(digest_of(message, piece, sha_instructions), digest)
            << message.size() << " bytes in pieces of " << piece << (sha_instructions ? "" : ", portable");
      }
    }
  }
}

TEST(Sha256, FinishStartsOver) {
  for (const bool sha_instructions : {true, false}) {
    Sha256 sha(sha_instructions);
    sha.update(reinterpret_cast<const unsigned char*>("abc"), 3);
    (void)sha.finish();
    EXPECT_EQ(vkt::zip::to_hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string blocks(1000, 'a');  // several blocks in one call after a restart
    sha.update(reinterpret_cast<const unsigned char*>(blocks.data()), blocks.size());
    EXPECT_EQ(vkt::zip::to_hex(sha.finish()), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  }
}

// The digests are the same whichever code runs, so only the choice itself shows a wrong feature
// bit (the speed quietly lost, or instructions the processor lacks). The bits are read here by
// their numbers: SSSE3 and SSE4.1 in leaf 1's ECX (bits 9 and 19), SHA in leaf 7's EBX (bit 29).
TEST(Sha256, TheInstructionsAreUsedExactlyWhenTheProcessorHasThem) {
  bool has = false;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid(1, a, b, c, d);
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    __cpuid_count(7, 0, a, b, c, d);
    has = ssse3 && sse41 && ((b >> 29) & 1);
  }
#endif
  EXPECT_EQ(vkt::zip::has_sha_instructions(), has);
  EXPECT_EQ(Sha256().uses_sha_instructions(), has);
  EXPECT_FALSE(Sha256(false).uses_sha_instructions());
}

}  // namespace
