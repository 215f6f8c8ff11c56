#pragma once
// The writing side of an entry's encryption: a fresh key schedule per entry, started with its
// encryption header of 11 random bytes and a check byte.
#include <array>
#include <cstddef>
#include <string>

#include "platform/error.h"
#include "zip/zip_crypto.h"

namespace vkt::zip {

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
