#pragma once
// The colour schemes and the layout values of the window as GUI library style. Sizes are in
// points; the style holds pixels, so everything is multiplied by the display scale.
#include <imgui.h>

#include "app/colour_scheme.h"

namespace vkt {

inline ImU32 to_imgui(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec4 to_imgui_vec(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

// Spacing and sizes of the layout, in points.
namespace points {
inline constexpr float item_spacing_x = 8.0f;
inline constexpr float item_spacing_y = 3.0f;
inline constexpr float button_padding_x = 4.0f;
inline constexpr float button_padding_y = 1.0f;
inline constexpr float interact_height = 18.0f;
inline constexpr float panel_margin = 8.0f;
inline constexpr float button_rounding = 2.0f;
inline constexpr float window_margin = 6.0f;
inline constexpr float window_rounding = 6.0f;
inline constexpr float window_outline = 1.0f;
inline constexpr float window_shadow = 32.0f;
}  // namespace points

// The whole style for one frame: the library's defaults with the scheme's colours and the
// layout values above.
ImGuiStyle make_style(const ColourScheme& scheme, float scale);

}  // namespace vkt
