#pragma once
// Which font files make up each font family of the window, in fallback order: a glyph comes from
// the first file of the family that has it.
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vkt {

struct FontSource {
  // The font file's bytes, used in place; empty means the GUI library's built-in font.
  std::span<const std::byte> data;
};

struct FontDefinitions {
  std::map<std::string, FontSource> fonts;
  std::map<std::string, std::vector<std::string>> families;  // "proportional", "monospace"

  // The GUI library's own set: its built-in font in both families.
  static FontDefinitions library_defaults();
};

inline constexpr const char* chinese_font_name = "chinese_font";

// Adds the Chinese-capable font: first in the proportional family, last in the monospace one.
void add_chinese_font(FontDefinitions& definitions, std::span<const std::byte> data);

}  // namespace vkt
