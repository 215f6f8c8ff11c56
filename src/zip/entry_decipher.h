#pragma once
// The reading side of an entry's encryption: the keys started from the password run over the
// entry's 12-byte encryption header, whose last byte must then be the entry's check byte (the
// high byte of its DOS time when it has a data descriptor, of its CRC otherwise). A wrong
// password passes that check only once in 256 entries; the CRC of the data tells the rest.
#include <cstddef>
#include <span>
#include <string_view>

#include "zip/zip_crypto.h"

namespace vkt::zip {

class EntryDecipher {
 public:
  static constexpr size_t header_size = 12;

  // Decrypts the header with keys started from `password`.
  EntryDecipher(std::string_view password, std::span<const unsigned char, header_size> header);
  // Whether the decrypted header ends with the check byte.
  bool accepted(unsigned char check_byte) const { return check_ == check_byte; }
  // Decrypts the entry's data in place, in order.
  void decrypt(unsigned char* data, size_t size) { crypto_.decrypt(data, size); }

 private:
  ZipCrypto crypto_;
  unsigned char check_ = 0;
};

}  // namespace vkt::zip
