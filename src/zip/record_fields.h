#pragma once
// The reader's view of a ZIP record: little-endian fields of a byte span taken in order (the
// caller checks has() first), and the ZIP64 extra field that stands in for the classic fields
// that say 0xFFFFFFFF.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace vkt::zip {

class RecordFields {
 public:
  explicit RecordFields(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool has(size_t count) const { return bytes_.size() - at_ >= count; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  void skip(size_t count) { at_ += count; }
  std::span<const unsigned char> bytes(size_t count) {
    auto out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }
  size_t position() const { return at_; }

 private:
  std::uint64_t take(size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += width;
    return v;
  }
  std::span<const unsigned char> bytes_;
  size_t at_ = 0;
};

inline constexpr std::uint32_t in_zip64 = 0xFFFFFFFF;

// The values of the ZIP64 extra field in `extra` for those of the three fields that are wanted
// (given as pointers, in the field's order: uncompressed size, compressed size, local offset).
// False when a wanted value is missing.
inline bool read_zip64_extra(std::span<const unsigned char> extra, std::uint64_t* uncompressed,
                             std::uint64_t* compressed, std::uint64_t* offset) {
  if (!uncompressed && !compressed && !offset) return true;
  RecordFields f(extra);
  while (f.has(4)) {
    const std::uint16_t id = f.u16(), size = f.u16();
    if (!f.has(size)) break;
    RecordFields field(f.bytes(size));
    if (id != 0x0001) continue;
    for (std::uint64_t* into : {uncompressed, compressed, offset}) {
      if (!into) continue;
      if (!field.has(8)) return false;
      *into = field.u64();
    }
    return true;
  }
  return false;
}

}  // namespace vkt::zip
