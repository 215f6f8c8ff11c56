#pragma once
// Traditional PKWARE encryption ("ZipCrypto"): the three-key stream cipher of the ZIP format,
// both ways. Each entry starts the cipher afresh from the password and runs it first over its
// own 12-byte encryption header (entry_cipher.h writes it, entry_decipher.h checks it).
// Portable: the archive reader's host build uses it too.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vkt::zip {

class ZipCrypto {
 public:
  explicit ZipCrypto(std::string_view password);
  // Encrypts in place.
  void encrypt(unsigned char* data, size_t size);
  // Decrypts in place.
  void decrypt(unsigned char* data, size_t size);

 private:
  std::uint32_t key0_ = 0x12345678, key1_ = 0x23456789, key2_ = 0x34567890;
};

}  // namespace vkt::zip
