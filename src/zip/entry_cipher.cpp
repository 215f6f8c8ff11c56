#include "zip/entry_cipher.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace vkt::zip {

EntryCipher::EntryCipher(std::string_view password) : fresh_(password) {}

Result<EntryCipher::Start> EntryCipher::start_entry(unsigned char check_byte) {
  Start start{{}, fresh_};
  VKT_TRY(random_bytes(start.header.data(), start.header.size() - 1));
  start.header.back() = check_byte;
  start.keys.encrypt(start.header.data(), start.header.size());
  return start;
}

// The system's random bytes, fetched a few hundred entries' worth at a time: one call per
// entry costs a system call per file.
Result<void> EntryCipher::random_bytes(unsigned char* into, size_t size) {
  if (random_pool_.size() - random_used_ < size) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random_pool_.data(), static_cast<ULONG>(random_pool_.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return fail("the system's random number generator failed");
    random_used_ = 0;
  }
  std::memcpy(into, random_pool_.data() + random_used_, size);
  // Used bytes are wiped, so the pool never holds a header's plain bytes after use.
  std::memset(random_pool_.data() + random_used_, 0, size);
  random_used_ += size;
  return {};
}

}  // namespace vkt::zip
