#include "zip/zip_crypto.h"

#include <array>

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

void ZipCrypto::decrypt(unsigned char* data, size_t size) {
  Keys keys{key0_, key1_, key2_};
  for (size_t i = 0; i < size; ++i) {
    const unsigned char plain = data[i] ^ keys.stream_byte();
    data[i] = plain;
    keys.update(plain);
  }
  key0_ = keys.k0, key1_ = keys.k1, key2_ = keys.k2;
}

}  // namespace vkt::zip
