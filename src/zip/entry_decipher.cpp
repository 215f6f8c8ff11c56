/*
 * Runs the password's keys over a copy of the header, which leaves them ready for the data after
 * it.
 */
#include "zip/entry_decipher.h"

#include <array>
#include <algorithm>

namespace vkt::zip {

EntryDecipher::EntryDecipher(std::string_view password, std::span<const unsigned char, header_size> header)
    : crypto_(password) {
  std::array<unsigned char, header_size> plain;
  std::ranges::copy(header, plain.begin());
  crypto_.decrypt(plain.data(), plain.size());
  check_ = plain.back();
}

}  // namespace vkt::zip
