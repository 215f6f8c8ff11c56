#pragma once
// UTF-8 alone, without the system: validation, the lossy form, and the encoder and decoder
// that the UTF-16 conversions in utf.h build on. Portable, so the archive reader's host build
// uses it too.
#include <string>
#include <string_view>
#include <utility>

namespace vkt::platform {

bool is_valid_utf8(std::string_view bytes);
// Bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

namespace utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Appends the code point's UTF-8 bytes.
void append(std::string& out, char32_t c);
// Decodes one UTF-8 sequence at `pos`. Returns the code point and the bytes used; an invalid
// sequence yields {-1, length of its maximal subpart} (at least 1).
std::pair<long, size_t> decode(std::string_view s, size_t pos);

// Calls `visit(code point, or -1 for an invalid sequence; the sequence's bytes)` for each
// sequence in order, while it returns true. False when it stopped early.
template <class Visit>
bool for_each_sequence(std::string_view bytes, Visit visit) {
  for (size_t i = 0; i < bytes.size();) {
    const auto [c, used] = decode(bytes, i);
    if (!visit(c, bytes.substr(i, used))) return false;
    i += used;
  }
  return true;
}

}  // namespace utf8
}  // namespace vkt::platform
