/*
 * Builds a complete ImGui style from a colour scheme and a display scale, starting from ImGui's
 * dark colours, which remain for whatever the scheme does not set.
 */
#include "app/ui/visuals.h"

namespace vkt {

ImGuiStyle make_style(const ColourScheme& scheme, float scale) {
  // A fresh style on each call: scaling one that was already scaled would multiply the sizes
  // twice.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = {points::panel_margin, points::panel_margin};
  style.WindowRounding = 0.0f;
  style.WindowBorderSize = 0.0f;
  style.WindowTitleAlign = {0.5f, 0.5f};
  style.ItemSpacing = {points::item_spacing_x, points::item_spacing_y};
  style.FramePadding = {points::button_padding_x, points::button_padding_y};
  style.FrameRounding = points::button_rounding;
  // Has to follow the assignments above, which are in points. ImGui rounds scaled spacing down to
  // whole pixels: at scale 1.5 the vertical item spacing of 3 becomes 4, not 4.5.
  style.ScaleAllSizes(scale);

  ImVec4* colours = style.Colors;
  colours[ImGuiCol_WindowBg] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_ChildBg] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_PopupBg] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_TitleBg] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_TitleBgActive] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_TitleBgCollapsed] = to_imgui_vec(scheme.panel_fill);
  colours[ImGuiCol_Text] = to_imgui_vec(scheme.text);
  colours[ImGuiCol_Border] = to_imgui_vec(scheme.window_outline);
  colours[ImGuiCol_BorderShadow] = to_imgui_vec(gray(0, 0));
  colours[ImGuiCol_Button] = to_imgui_vec(scheme.button_rest.fill);
  colours[ImGuiCol_ButtonHovered] = to_imgui_vec(scheme.button_hovered.fill);
  colours[ImGuiCol_ButtonActive] = to_imgui_vec(scheme.button_pressed.fill);
  colours[ImGuiCol_FrameBg] = to_imgui_vec(scheme.extreme_background);
  colours[ImGuiCol_PlotHistogram] = to_imgui_vec(scheme.selection_background);
  colours[ImGuiCol_TextSelectedBg] = to_imgui_vec(scheme.selection_background);
  return style;
}

}  // namespace vkt
