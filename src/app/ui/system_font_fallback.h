#pragma once
// Fonts of the system for characters the embedded font lacks (Polish, Czech or Turkish letters,
// accented Greek, scripts of other regions in a user name). Looked up through GDI only when such
// a character appears, so start-up reads no font files.
#include <cstddef>
#include <vector>

namespace vkt {

struct FontFile {
  std::vector<std::byte> data;
};

// The first system fonts (Segoe UI, Tahoma, Arial and the script fonts of Windows, as the system
// resolves those names) that have at least one of the characters, each once.
std::vector<FontFile> system_fonts_for(const std::vector<char32_t>& missing);

}  // namespace vkt
