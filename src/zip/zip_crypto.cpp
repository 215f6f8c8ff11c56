#include "zip/zip_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <utility>

namespace vkt::zip {
namespace {

// The CRC-32 table of the key schedule, made at compile time so the loop needs no guard.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

struct Keys {
  std::uint32_t k0, k1, k2;
  void update(unsigned char plain) {
    k0 = crc_table[(k0 ^ plain) & 0xff] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
    k2 = crc_table[(k2 ^ (k1 >> 24)) & 0xff] ^ (k2 >> 8);
  }
  unsigned char stream_byte() const {
    const std::uint32_t temp = (k2 | 2) & 0xffff;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
  }
};

}  // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
  Keys keys{key0_, key1_, key2_};
  for (char c : password) keys.update(static_cast<unsigned char>(c));
  key0_ = keys.k0, key1_ = keys.k1, key2_ = keys.k2;
}

void ZipCrypto::encrypt(unsigned char* data, size_t size) {
  // The keys live in locals: `data` may alias the members, which would force a reload per byte.
  Keys keys{key0_, key1_, key2_};
  for (size_t i = 0; i < size; ++i) {
    const unsigned char plain = data[i];
    data[i] = plain ^ keys.stream_byte();
    keys.update(plain);
  }
  key0_ = keys.k0, key1_ = keys.k1, key2_ = keys.k2;
}

EntryCipher::EntryCipher(std::string password) : password_(std::move(password)), crypto_(password_) {}

Result<EntryCipher::Header> EntryCipher::start_entry(unsigned char check_byte) {
  Header header;
  VKT_TRY(random_bytes(header.data(), header.size() - 1));
  header.back() = check_byte;
  crypto_ = ZipCrypto(password_);
  crypto_.encrypt(header.data(), header.size());
  return header;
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
