/*
 * Draws the main panel as one borderless ImGui window over the whole viewport and reports clicks
 * to the caller without acting on them. A single column hands out the boxes from top to bottom, so
 * the drawing order is also the layout order, and a status text of more lines moves the button
 * down. The result carries the boxes along with the clicks, for the frame just drawn.
 */
#include "app/ui/main_panel.h"

#include "app/ui/visuals.h"

namespace vkt {
namespace {

constexpr float heading_gap = 20.0f;
constexpr float bar_gap = 20.0f;
constexpr float bar_width = 250.0f;
constexpr float status_gap = 10.0f;
constexpr float button_gap = 20.0f;

}  // namespace

PanelResult draw_main_panel(const PanelView& view, const FontSet& fonts, const ColourScheme& scheme, float scale,
                            PanelFocus focus) {
  PanelResult result;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // Without NoBringToFrontOnFocus a click on the panel would raise it above other windows, and as
  // it fills the viewport it would hide them.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##main_panel", nullptr, flags);
  result.layout.panel = {viewport->Pos, {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y}};

  const float margin = points::panel_margin * scale;
  // What remains between the two side margins; the status text wraps at this width.
  const float width = viewport->Size.x - 2.0f * margin;
  CentredColumn column({viewport->Pos.x + margin, viewport->Pos.y + margin}, width, points::item_spacing_y * scale);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 text_colour = to_imgui(scheme.text);
  const TextFont heading{fonts.font(TextStyle::heading), fonts.size(TextStyle::heading)};
  const TextFont body{fonts.font(TextStyle::body), fonts.size(TextStyle::body)};

  column.gap(heading_gap * scale);
  result.layout.heading = column.place({heading.measure(view.heading).x, heading.size});
  draw->AddText(heading.font, heading.size, result.layout.heading.min, text_colour, view.heading.data(),
                view.heading.data() + view.heading.size());

  column.gap(bar_gap * scale);
  result.layout.bar = column.place({bar_width * scale, points::interact_height * scale});
  draw_progress_bar(draw, result.layout.bar, view.bar_fraction, view.bar_caption, body, points::item_spacing_x * scale,
                    scheme);

  column.gap(status_gap * scale);
  const auto lines = wrap_lines(body, view.status_text, width);
  // One font size per line, the same step draw_centred_lines uses: two body lines take 25 points.
  // Even an empty text gives one line, so the link area below never has zero height.
  const float status_height = body.size * static_cast<float>(lines.size());
  result.layout.status = column.place_full_width(status_height);
  draw_centred_lines(draw, body, lines, result.layout.status, text_colour);
  // Copied, because the lines are views into the status text and the layout is returned.
  for (const auto line : lines) result.layout.status_lines.emplace_back(line);
  if (view.status_is_link) {
    // The box spans the full column width, so the row beside the text is clickable too.
    const LinkState link = link_area("##status_link", result.layout.status);
    result.status_clicked = link.clicked;
    // Underlined under the pointer, as a link is; the text itself stays where it was.
    if (link.hovered) underline_centred_lines(draw, body, lines, result.layout.status, text_colour, scale);
    if (focus.marked && focus.on_status_link) draw_focus_mark(draw, result.layout.status, text_colour, 0.0f);
  }

  column.gap(button_gap * scale);
  if (view.show_button) {
    const ImVec2 text = body.measure(view.button_label);
    // A body label of 12.5 points needs 12.5 + 2 * 1 = 14.5 in height, so the minimum of 18
    // decides; the width follows the label.
    const ImVec2 size{text.x + 2.0f * points::button_padding_x * scale,
                      std::max(text.y + 2.0f * points::button_padding_y * scale, points::interact_height * scale)};
    const Box box = column.place(size);
    const ButtonLook look{scheme.button_rest, scheme.button_hovered, scheme.button_pressed,
                          points::button_rounding * scale};
    // The mark goes to the button whenever the focus is not on the status link.
    result.collect_clicked =
        push_button("##collect", box, view.button_label, body, look, focus.marked && !focus.on_status_link);
    // Set only when the button is drawn; an empty value tells the caller there is none.
    result.layout.button = box;
  }
  ImGui::End();
  return result;
}

}  // namespace vkt
