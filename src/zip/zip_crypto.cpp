#include "zip/zip_crypto.h"

#include <zlib.h>

namespace vkt::zip {
namespace {

const z_crc_t* crc_table() {
  static const z_crc_t* table = get_crc_table();
  return table;
}

std::uint32_t crc32_byte(std::uint32_t crc, unsigned char b) { return crc_table()[(crc ^ b) & 0xff] ^ (crc >> 8); }

}  // namespace

ZipCrypto::ZipCrypto(std::string_view password) {
  for (char c : password) update_keys(static_cast<unsigned char>(c));
}

void ZipCrypto::update_keys(unsigned char plain) {
  key0_ = crc32_byte(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xff)) * 134775813u + 1;
  key2_ = crc32_byte(key2_, static_cast<unsigned char>(key1_ >> 24));
}

unsigned char ZipCrypto::stream_byte() const {
  const std::uint16_t temp = static_cast<std::uint16_t>(key2_ | 2);
  return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
}

void ZipCrypto::encrypt(unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char plain = data[i];
    data[i] = plain ^ stream_byte();
    update_keys(plain);
  }
}

}  // namespace vkt::zip
