#pragma once
// The few widgets the window draws itself, because their look (state-coloured captions, the
// rounded progress bar, centred wrapped lines) is not the GUI library's own.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/colour_scheme.h"

namespace vkt {

struct Box {
  ImVec2 min;
  ImVec2 max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
};

// Items top to bottom, each centred across the column's width. A gap adds exactly its size;
// an item adds its height and the spacing below it.
class CentredColumn {
 public:
  CentredColumn(ImVec2 origin, float width, float spacing)
      : x_(origin.x), y_(origin.y), width_(width), spacing_(spacing) {}
  void gap(float height) { y_ += height; }
  Box place(ImVec2 size);
  // An item as wide as the column.
  Box place_full_width(float height) { return place({width_, height}); }
  float width() const { return width_; }
  float y() const { return y_; }

 private:
  float x_, y_, width_, spacing_;
};

struct TextFont {
  ImFont* font;
  float size;
  ImVec2 measure(std::string_view text) const;
};

// The text broken into lines at its line feeds and wherever a line would grow wider than
// `wrap_width` (between words where possible, anywhere in a word that does not fit a line).
std::vector<std::string_view> wrap_lines(const TextFont& font, std::string_view text, float wrap_width);

// Draws the lines from the top of `area`, each centred across it; returns the height used.
float draw_centred_lines(ImDrawList* draw, const TextFont& font, const std::vector<std::string_view>& lines, Box area,
                         ImU32 colour);

// Rounded track, filled part at least as wide as the bar is high, "N%" caption inside.
void draw_progress_bar(ImDrawList* draw, Box bar, float fraction, std::string_view caption, const TextFont& font,
                       float caption_indent, const ColourScheme& scheme);

struct ButtonLook {
  WidgetColours rest, hovered, pressed;
  float rounding;
};
// A push button over `box` whose fill and caption follow its state; true on a click. With
// `focus_mark` it has the keyboard focus and shows it with a ring around it.
bool push_button(const char* id, Box box, std::string_view label, const TextFont& font, const ButtonLook& look,
                 bool focus_mark = false);

// The keyboard focus ring around `box`, a little outside it.
void draw_focus_mark(ImDrawList* draw, Box box, ImU32 colour, float rounding);

// Drawn text that acts as a link: the pointer turns to a hand over it; a click opens it.
struct LinkState {
  bool hovered = false;
  bool clicked = false;
};
LinkState link_area(const char* id, Box box);

// A line under each of the centred lines, as `draw_centred_lines` placed them.
void underline_centred_lines(ImDrawList* draw, const TextFont& font, const std::vector<std::string_view>& lines,
                             Box area, ImU32 colour, float scale);

}  // namespace vkt
