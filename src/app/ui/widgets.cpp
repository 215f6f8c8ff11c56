/*
 * Supplies the building blocks of the panels: centred placement, text measuring and wrapping, and
 * widgets drawn by hand. Boxes are computed first and then passed to the drawing functions, so
 * ImGui's own layout has no say in where things go. For buttons and links an invisible ImGui item
 * at the box provides the mouse behaviour, while the visible part goes straight to a draw list.
 * Those two therefore have to be called between Begin and End of a window.
 */
#include "app/ui/widgets.h"

#include <algorithm>

#include "app/ui/visuals.h"

namespace vkt {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
  // A stray continuation byte (0x80 to 0xBF) also counts as one, so malformed text still moves the
  // caller forward.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

// Centres the box across the column and moves down by its height plus the spacing. With x_ 8 and
// width_ 300, a box 250 wide runs from 33 to 283. One wider than the column sticks out equally on
// both sides.
Box CentredColumn::place(ImVec2 size) {
  const Box box{{x_ + (width_ - size.x) * 0.5f, y_}, {x_ + (width_ + size.x) * 0.5f, y_ + size.y}};
  y_ += size.y + spacing_;
  return box;
}

ImVec2 TextFont::measure(std::string_view text) const {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// The lines are views into the text, which must outlive them. There is at least one line, and a
// final newline adds an empty one: "a\n" gives "a" and "".
std::vector<std::string_view> wrap_lines(const TextFont& font, std::string_view text, float wrap_width) {
  std::vector<std::string_view> lines;
  // ImGui's wrapping takes the size as a factor of the font's built size, not in pixels.
  const float scale = font.size / font.font->FontSize;
  std::size_t paragraph_start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', paragraph_start);
    const std::string_view paragraph = text.substr(
        paragraph_start, newline == std::string_view::npos ? std::string_view::npos : newline - paragraph_start);
    const char* s = paragraph.data();
    const char* end = paragraph.data() + paragraph.size();
    // The wrapping loop yields nothing for an empty paragraph, so its blank line is added here.
    if (s == end) lines.emplace_back(s, 0);
    while (s < end) {
      const char* brk = font.font->CalcWordWrapPositionA(scale, s, end, wrap_width);
      // When not even one character fits, one whole UTF-8 sequence is taken anyway. This keeps the
      // loop moving and does not split a character; min guards against a sequence cut off at the
      // end.
      if (brk <= s) brk = std::min(end, s + sequence_length(static_cast<unsigned char>(*s)));
      const char* line_end = brk;
      while (line_end > s && is_blank(line_end[-1])) --line_end;
      // Trailing blanks are left off so they do not shift the centring of the line.
      lines.emplace_back(s, static_cast<std::size_t>(line_end - s));
      s = brk;
      while (s < end && is_blank(*s)) ++s;  // a wrapped line does not start with blanks
    }
    if (newline == std::string_view::npos) break;
    paragraph_start = newline + 1;
  }
  return lines;
}

// Centres each line by its own width and returns the height used, one font size per line.
float draw_centred_lines(ImDrawList* draw, const TextFont& font, const std::vector<std::string_view>& lines, Box area,
                         ImU32 colour) {
  float y = area.min.y;
  for (const std::string_view line : lines) {
    const float width = font.measure(line).x;
    const ImVec2 pos{area.min.x + (area.width() - width) * 0.5f, y};
    draw->AddText(font.font, font.size, pos, colour, line.data(), line.data() + line.size());
    y += font.size;
  }
  return y - area.min.y;
}

void draw_progress_bar(ImDrawList* draw, Box bar, float fraction, std::string_view caption, const TextFont& font,
                       float caption_indent, const ColourScheme& scheme) {
  const float height = bar.height();
  const float rounding = height * 0.5f;
  draw->AddRectFilled(bar.min, bar.max, to_imgui(scheme.extreme_background), rounding);
  // The fill is never narrower than the bar is high, so its rounded ends stay whole: an 18 by 250
  // bar shows 18 at fraction 0 and 125 at 0.5. Fractions up to 1 keep it inside the bar.
  const float fill = std::max(bar.width() * fraction, height);
  draw->AddRectFilled(bar.min, {bar.min.x + fill, bar.max.y}, to_imgui(scheme.selection_background), rounding);

  const ImVec2 text = font.measure(caption);
  const ImVec2 pos{bar.min.x + caption_indent, bar.min.y + (height - text.y) * 0.5f};
  // Cuts off a caption that is longer than the bar.
  const ImVec4 clip{bar.min.x, bar.min.y, bar.max.x, bar.max.y};
  draw->AddText(font.font, font.size, pos, to_imgui(scheme.selection_foreground), caption.data(),
                caption.data() + caption.size(), 0.0f, &clip);
}

// Returns true in the frame in which the mouse button is released over the box after being pressed
// there.
bool push_button(const char* id, Box box, std::string_view label, const TextFont& font, const ButtonLook& look,
                 bool focus_mark) {
  ImGui::SetCursorScreenPos(box.min);
  const bool clicked = ImGui::InvisibleButton(id, {box.width(), box.height()});
  // Active is tested first, because a held button is usually hovered as well and would otherwise
  // never look pressed.
  const WidgetColours& colours = ImGui::IsItemActive()    ? look.pressed
                                 : ImGui::IsItemHovered() ? look.hovered
                                                          : look.rest;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(box.min, box.max, to_imgui(colours.fill), look.rounding);
  const ImVec2 text = font.measure(label);
  const ImVec2 pos{box.min.x + (box.width() - text.x) * 0.5f, box.min.y + (box.height() - text.y) * 0.5f};
  const ImVec4 clip{box.min.x, box.min.y, box.max.x, box.max.y};
  draw->AddText(font.font, font.size, pos, to_imgui(colours.text), label.data(), label.data() + label.size(), 0.0f,
                &clip);
  // Outside the fill, in the caption's colour, so it shows on every scheme.
  if (focus_mark) draw_focus_mark(draw, box, to_imgui(colours.text), look.rounding);
  return clicked;
}

void draw_focus_mark(ImDrawList* draw, Box box, ImU32 colour, float rounding) {
  // In pixels, the same at every display scale.
  constexpr float gap = 2.0f, thickness = 2.0f;
  // The radius grows by the gap too, so the mark runs parallel to the corners of the box.
  draw->AddRect({box.min.x - gap, box.min.y - gap}, {box.max.x + gap, box.max.y + gap}, colour, rounding + gap, 0,
                thickness);
}

// Draws nothing itself apart from changing the pointer; the caller draws the text and uses the
// hover state for the underline.
LinkState link_area(const char* id, Box box) {
  ImGui::SetCursorScreenPos(box.min);
  LinkState state;
  state.clicked = ImGui::InvisibleButton(id, {box.width(), box.height()});
  state.hovered = ImGui::IsItemHovered();
  if (state.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return state;
}

// Repeats the centring and line step of draw_centred_lines; a change to one must be made in the
// other, or the underlines leave their text.
void underline_centred_lines(ImDrawList* draw, const TextFont& font, const std::vector<std::string_view>& lines,
                             Box area, ImU32 colour, float scale) {
  float y = area.min.y;
  for (const std::string_view line : lines) {
    const float width = font.measure(line).x;
    const float left = area.min.x + (area.width() - width) * 0.5f;
    // One scaled pixel above the bottom of the line: 11.5 below its top for 12.5 point text at
    // scale 1.
    const float base = y + font.size - scale;
    draw->AddLine({left, base}, {left + width, base}, colour, scale);
    y += font.size;
  }
}

}  // namespace vkt
