#pragma once
// The window's fonts in the GUI library's atlas: one font per text style, each made from the
// files of its family in fallback order. The atlas holds only the characters of the glyph
// coverage and is rebuilt when the coverage grows or the display scale changes.
#include <imgui.h>

#include <array>
#include <deque>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "app/font_definitions.h"
#include "app/glyph_coverage.h"
#include "app/ui/system_font_fallback.h"

namespace vkt {

enum class TextStyle { heading, body, monospace };

struct StyleFont {
  const char* family;
  float size;  // points
};
StyleFont style_font(TextStyle style);

// Finds further font files for characters that no font of the definitions has.
using FallbackFonts = std::function<std::vector<FontFile>(const std::vector<char32_t>& missing)>;

class FontSet {
 public:
  explicit FontSet(FallbackFonts fallback = {}) : fallback_(std::move(fallback)) {}

  FontDefinitions& definitions() { return definitions_; }
  const GlyphCoverage& coverage(TextStyle style) const { return coverage_[static_cast<int>(style)]; }

  // Makes sure the characters of the text will be in the style's font; marks the atlas for a
  // rebuild if not. Each style holds only what is drawn in it, which keeps start-up short.
  void require(std::string_view utf8, TextStyle style = TextStyle::body);
  void set_scale(float scale);
  bool stale() const { return stale_; }

  // Rebuilds the atlas from the definitions and the coverage; characters that none of the
  // fonts has are looked for once among the fallback fonts. The caller uploads the texture.
  void build(ImFontAtlas& atlas);

  ImFont* font(TextStyle style) const { return fonts_[static_cast<int>(style)]; }
  float size(TextStyle style) const { return style_font(style).size * scale_; }

 private:
  void build_atlas(ImFontAtlas& atlas);
  // Characters of the coverage that their style's font has no glyph for and that were not yet
  // looked for among the fallback fonts.
  std::vector<char32_t> unresolved() const;

  FallbackFonts fallback_;
  std::deque<FontFile> fallback_files_;  // owned here; the atlas uses them in place
  std::set<char32_t> looked_up_;
  FontDefinitions definitions_ = FontDefinitions::library_defaults();
  // Headings and body text start with what every text needs; nothing is drawn in monospace.
  std::array<GlyphCoverage, 3> coverage_{GlyphCoverage(GlyphCoverage::Base::printable_ascii), GlyphCoverage(),
                                         GlyphCoverage(GlyphCoverage::Base::printable_ascii)};
  std::array<std::vector<ImWchar>, 3> ranges_;  // must outlive the atlas build
  std::array<ImFont*, 3> fonts_{};
  float scale_ = 1.0f;
  bool stale_ = true;
};

}  // namespace vkt
