#pragma once
// The writing side of an entry's encryption: a fresh key schedule per entry, started with its
// encryption header of 11 random bytes and a check byte. The keys then go with the entry's data,
// which may be encrypted on another thread.
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/error.h"
#include "zip/zip_crypto.h"

namespace vkt::zip {

// One password for every entry; each entry's keys start afresh from it and run first over the
// entry's header: 11 random bytes and a check byte.
class EntryCipher {
 public:
  static constexpr size_t header_size = 12;
  using Header = std::array<unsigned char, header_size>;

  // A new entry's encrypted header, and the keys that encrypt its data after it, in order.
  struct Start {
    Header header;
    ZipCrypto keys;
  };

  explicit EntryCipher(std::string_view password);
  // Starts the keys afresh for a new entry. `check_byte` is what a reader compares the decrypted
  // last header byte with: with a data descriptor, the high byte of the entry's DOS time.
  Result<Start> start_entry(unsigned char check_byte);

 private:
  Result<void> random_bytes(unsigned char* into, size_t size);

  ZipCrypto fresh_;  // the keys after the password, where every entry starts
  std::array<unsigned char, 4096> random_pool_{};
  size_t random_used_ = random_pool_.size();
};

}  // namespace vkt::zip
