#pragma once
// Key material that is wiped when it goes: file keys, payload keys, secret keys, shared secrets.
#include <array>
#include <cstddef>
#include <span>

namespace vkt::seal {

// Overwrites the bytes in a way the compiler may not drop (sodium_memzero).
void wipe(std::span<unsigned char> bytes);

template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const unsigned char, N> bytes) {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  ~SecretBytes() { wipe(bytes_); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<unsigned char, N> span() { return bytes_; }
  std::span<const unsigned char, N> span() const { return bytes_; }

 private:
  std::array<unsigned char, N> bytes_{};
};

}  // namespace vkt::seal
