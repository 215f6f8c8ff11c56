/*
 * Gathers the characters each text style has to show and turns them into one ImGui font per style.
 * New characters or a new scale only mark the set as stale; the work happens in build, which has
 * to run before the new characters can be drawn. It fills the atlas, checks which glyphs are still
 * absent, asks the fallback for fonts and, if it gets some, fills the atlas again. Each filling
 * discards the previous fonts, so pointers obtained from font() must be fetched anew afterwards.
 */
#include "app/ui/font_set.h"

#include <cstdio>
#include <string>

namespace vkt {

StyleFont style_font(TextStyle style) {
  switch (style) {
    case TextStyle::heading:
      return {"proportional", 18.0f};
    case TextStyle::body:
      return {"proportional", 12.5f};
    case TextStyle::monospace:
      return {"monospace", 12.0f};
  }
  // Reached only by a value outside the enumeration, which is treated as body text.
  return {"proportional", 12.5f};
}

void FontSet::require(std::string_view utf8, TextStyle style) {
  if (coverage_[static_cast<int>(style)].add_text(utf8)) stale_ = true;
}

// size() follows the new scale at once, but the fonts keep their old pixel size until the next
// build.
void FontSet::set_scale(float scale) {
  if (scale == scale_) return;
  scale_ = scale;
  stale_ = true;
}

void FontSet::build(ImFontAtlas& atlas) {
  build_atlas(atlas);
  if (!fallback_) return;
  const std::vector<char32_t> missing = unresolved();
  if (missing.empty()) return;
  // Noted before the search, so characters that no fallback font has are not searched for again on
  // later builds.
  looked_up_.insert(missing.begin(), missing.end());
  std::vector<FontFile> files = fallback_(missing);
  if (files.empty()) return;
  for (FontFile& file : files) {
    fallback_files_.push_back(std::move(file));
    // Files are only ever added, so the running count gives unique names: fallback_1, fallback_2
    // and so on.
    const std::string name = "fallback_" + std::to_string(fallback_files_.size());
    definitions_.fonts[name] = FontSource{fallback_files_.back().data};
    // Appended at the end of each family, so a fallback glyph is used only where the earlier fonts
    // have none.
    for (auto& [family, names] : definitions_.families) names.push_back(name);
  }
  build_atlas(atlas);
}

// Needs a built atlas, since it asks the finished fonts for their glyphs. The set merges
// characters that several styles lack.
std::vector<char32_t> FontSet::unresolved() const {
  std::set<char32_t> missing;
  for (const TextStyle style : {TextStyle::heading, TextStyle::body, TextStyle::monospace}) {
    const ImFont* style_font = font(style);
    for (const char32_t c : coverage(style).characters())
      if (!looked_up_.contains(c) && !style_font->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing.insert(c);
  }
  return {missing.begin(), missing.end()};
}

void FontSet::build_atlas(ImFontAtlas& atlas) {
  atlas.Clear();
  for (const TextStyle style : {TextStyle::heading, TextStyle::body, TextStyle::monospace}) {
    auto& ranges = ranges_[static_cast<int>(style)];
    ranges.clear();
    for (const char32_t c : coverage(style).ranges()) ranges.push_back(static_cast<ImWchar>(c));
    const StyleFont choice = style_font(style);
    const float pixels = choice.size * scale_;
    ImFont* font = nullptr;
    for (const std::string& name : definitions_.families[choice.family]) {
      const auto source = definitions_.fonts.find(name);
      if (source == definitions_.fonts.end()) continue;
      ImFontConfig config;
      // The first font found starts the style's font; later ones merge into it and add only glyphs
      // it still lacks.
      config.MergeMode = font != nullptr;
      // The font data belongs to this class or to the definitions; an owning atlas would free it
      // on Clear.
      config.FontDataOwnedByAtlas = false;
      config.SizePixels = pixels;
      config.GlyphRanges = ranges.data();
      config.OversampleH = 2;  // hardly different from 3 on screen, a third less to rasterise
      std::snprintf(config.Name, sizeof config.Name, "%s %.1fpx", name.c_str(), static_cast<double>(pixels));
      ImFont* added = nullptr;
      // An entry without data stands for ImGui's built-in font.
      if (source->second.data.empty()) {
        added = atlas.AddFontDefault(&config);
      } else {
        // Read only: the atlas never writes to data it does not own.
        void* data = const_cast<std::byte*>(source->second.data.data());
        added = atlas.AddFontFromMemoryTTF(data, static_cast<int>(source->second.data.size()), pixels, &config,
                                           ranges.data());
      }
      if (!font) font = added;
    }
    if (!font) font = atlas.AddFontDefault();  // a family without files still needs a font
    fonts_[static_cast<int>(style)] = font;
  }
  atlas.Build();
  stale_ = false;
}

}  // namespace vkt
