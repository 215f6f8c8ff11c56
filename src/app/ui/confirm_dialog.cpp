/*
 * Draws one frame of the confirmation dialog and passes a click on to the application within the
 * same call. The texts come from a view made afresh each time, and sizes in points are multiplied
 * by the display scale. One centred column stacks the message and the space around it; a second
 * one, started where the first has got to, stacks the buttons. The rectangles used are also
 * recorded in the returned layout. The call belongs inside an ImGui frame, after the font set has
 * been built, because it measures and draws with the font pointers.
 */
#include "app/ui/confirm_dialog.h"

#include <algorithm>

#include "app/dialog_view.h"
#include "app/ui/visuals.h"

namespace vkt {
namespace {

// Small enough that the whole dialog, frame and title bar included, lies inside the window.
const ImVec2 content_size{330.0f, 180.0f};
constexpr float top_gap = 10.0f;
constexpr float message_width = 310.0f;  // 10 points in from each side
constexpr int message_min_rows = 4;
const ImVec2 message_margin{4.0f, 2.0f};
constexpr float buttons_gap = 20.0f;
constexpr float button_height = 30.0f;
constexpr float button_spacing = 10.0f;

// A soft shadow around the window, fading out over the shadow width.
void draw_shadow(Box window, const ColourScheme& scheme, float scale) {
  // The layers overlap: next to the window all eight lie on top of each other, at the outer edge
  // only one. At scale 1 they reach 32, 28 and so on down to 4 pixels out, each with an eighth of
  // the scheme's alpha.
  constexpr int layers = 8;
  // ImGui draws the background list behind its windows, so the layers, which also fill the
  // window's own area, do not cover the dialog.
  ImDrawList* draw = ImGui::GetBackgroundDrawList();
  const float width = points::window_shadow * scale;
  for (int i = layers; i >= 1; --i) {
    const float grow = width * static_cast<float>(i) / layers;
    Rgba colour = scheme.window_shadow;
    colour.a = static_cast<std::uint8_t>(scheme.window_shadow.a / layers);
    // The corner radius grows with the layer, which keeps the curves parallel: 6 + 32 = 38 pixels
    // for the outermost at scale 1.
    draw->AddRectFilled({window.min.x - grow, window.min.y - grow}, {window.max.x + grow, window.max.y + grow},
                        to_imgui(colour), points::window_rounding * scale + grow);
  }
}

}  // namespace

// The focus only decides which button carries the mark; key presses are not read here. When ImGui
// reports the window as not expanded, only the window box of the layout is filled in and neither
// button can be clicked.
DialogLayout draw_confirm_dialog(LogCollectorApp& app, const FontSet& fonts, const ColourScheme& scheme, float scale,
                                 DialogFocus focus) {
  DialogLayout layout;
  const DialogView view = make_dialog_view(app.texts(), app.language(), app.existing_log());
  const TextFont heading{fonts.font(TextStyle::heading), fonts.size(TextStyle::heading)};
  const TextFont body{fonts.font(TextStyle::body), fonts.size(TextStyle::body)};

  const float margin = points::window_margin * scale;
  // Reckoned as ImGui does for its title bar, font size plus twice the vertical frame padding: 18
  // + 2 * 1 = 20 at scale 1.
  const float title_height = heading.size + 2.0f * points::button_padding_y * scale;
  const ImVec2 content{content_size.x * scale, content_size.y * scale};
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Position and size are set on every frame, so the dialog stays centred when the viewport or the
  // scale changes. At scale 1 it measures 330 + 12 = 342 by 180 + 12 + 20 = 212.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({content.x + 2.0f * margin, content.y + 2.0f * margin + title_height}, ImGuiCond_Always);

  // Begin reads these values and draws the title in the current font, so all of them must be
  // pushed before it. The style values are popped right after Begin to keep them from anything
  // drawn later.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {margin, margin});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, points::window_rounding * scale);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, points::window_outline * scale);
  ImGui::PushFont(heading.font);
  // ImGui takes the window's identity from the part starting at ###, so a title in another
  // language still belongs to the same window.
  const std::string title = view.title + "###confirm_dialog";
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
                                     // Folded to its title bar it would show nothing to read.
                                     ImGuiWindowFlags_NoCollapse;
  const bool expanded = ImGui::Begin(title.c_str(), nullptr, flags);
  ImGui::PopStyleVar(3);

  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  layout.window = {pos, {pos.x + size.x, pos.y + size.y}};
  draw_shadow(layout.window, scheme, scale);
  if (expanded) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float title_bottom = pos.y + title_height;
    draw->AddLine({pos.x, title_bottom}, {pos.x + size.x, title_bottom}, to_imgui(scheme.window_outline),
                  points::window_outline * scale);

    // The buttons keep the library's default look, whatever the main scheme, except in high
    // contrast, where only the user's colours count.
    const ColourScheme content_scheme = scheme.system_colours ? scheme : dark_scheme();
    // The content starts one margin below the title bar, in line with the window padding pushed
    // above.
    const ImVec2 origin{pos.x + margin, title_bottom + margin};
    layout.content = {origin, {origin.x + content.x, origin.y + content.y}};
    CentredColumn column(origin, content.x, points::item_spacing_y * scale);

    column.gap(top_gap * scale);
    // Wrapping uses the width inside the message margins, 310 - 2 * 4 = 302 points, so the text
    // keeps clear of the box edges.
    const float inner_width = (message_width - 2.0f * message_margin.x) * scale;
    const auto lines = wrap_lines(body, view.message, inner_width);
    // Short messages still reserve four rows, which keeps the buttons in place: 4 * 12.5 + 4 = 54
    // points. A longer message pushes the buttons down while the window keeps its size.
    const int rows = std::max(message_min_rows, static_cast<int>(lines.size()));
    layout.message =
        column.place({message_width * scale, static_cast<float>(rows) * body.size + 2.0f * message_margin.y * scale});
    float y = layout.message.min.y + message_margin.y * scale;
    for (const auto line : lines) {
      draw->AddText(body.font, body.size, {layout.message.min.x + message_margin.x * scale, y},
                    to_imgui(scheme.dialog_message), line.data(), line.data() + line.size());
      // The wrapped lines are only views, so the layout, which outlives this call, gets its own
      // copies.
      layout.message_lines.emplace_back(line);
      y += body.size;
    }

    column.gap(buttons_gap * scale);
    // A separate column because the buttons stand 10 points apart, not the 3 points of the first
    // column.
    CentredColumn buttons({origin.x, column.y()}, content.x, button_spacing * scale);
    const ButtonLook look{content_scheme.button_rest, content_scheme.button_hovered, content_scheme.button_pressed,
                          points::button_rounding * scale};
    layout.confirm_button = buttons.place_full_width(button_height * scale);
    // The ID is independent of the label, so translated captions do not change which button ImGui
    // tracks. The two focus conditions exclude each other, so at most one button is marked.
    const bool confirmed = push_button("##confirm", layout.confirm_button, view.confirm_label, body, look,
                                       focus.marked && focus.on_confirm);
    layout.cancel_button = buttons.place_full_width(button_height * scale);
    const bool cancelled = push_button("##cancel", layout.cancel_button, view.cancel_label, body, look,
                                       focus.marked && !focus.on_confirm);
    // Acted on only after both buttons are drawn, so the whole frame shows the view made at the
    // top.
    if (confirmed)
      app.confirm_collection();
    else if (cancelled)
      app.cancel_collection();
  }
  // ImGui wants an End for each Begin, even one that returned false.
  ImGui::End();
  // Popped only now: the title font was pushed outside the window, and popping it inside would
  // take the font texture off the window's own draw list.
  ImGui::PopFont();
  return layout;
}

}  // namespace vkt
