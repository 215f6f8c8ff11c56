#pragma once
// Traditional PKWARE encryption ("ZipCrypto"): the three-key stream cipher of the ZIP format,
// and the per-entry use of it, each entry starting with its own 12-byte encryption header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::zip {

class ZipCrypto {
 public:
  explicit ZipCrypto(std::string_view password);
  // Encrypts in place.
  void encrypt(unsigned char* data, size_t size);

 private:
  std::uint32_t key0_ = 0x12345678, key1_ = 0x23456789, key2_ = 0x34567890;
};

// One password for every entry; each entry's keys start afresh from it and run first over the
// entry's header: 11 random bytes and a check byte.
class EntryCipher {
 public:
  static constexpr size_t header_size = 12;
  using Header = std::array<unsigned char, header_size>;

  explicit EntryCipher(std::string password);
  // Restarts the keys for a new entry and returns its encrypted header. `check_byte` is what a
  // reader compares the decrypted last byte with: with a data descriptor, the high byte of the
  // entry's DOS time.
  Result<Header> start_entry(unsigned char check_byte);
  // Encrypts the entry's data in place, in order.
  void encrypt(unsigned char* data, size_t size) { crypto_.encrypt(data, size); }

 private:
  Result<void> random_bytes(unsigned char* into, size_t size);

  std::string password_;
  ZipCrypto crypto_;
  std::array<unsigned char, 4096> random_pool_{};
  size_t random_used_ = random_pool_.size();
};

}  // namespace vkt::zip
