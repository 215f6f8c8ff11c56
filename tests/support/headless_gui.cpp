/*
 * Drives a WindowApp through complete ImGui frames. Mouse state is written straight into ImGuiIO,
 * while key presses and accessible actions wait in pending members until `frame` hands them to the
 * app. `frame` also rebuilds the font atlas when it is stale and renders, and the input helpers
 * are short sequences of such frames. The colour queries read the draw data that the last rendered
 * frame left in ImGui's current context.
 */
#include "support/headless_gui.h"

#include <windows.h>

#include <algorithm>

namespace vkt::test {

HeadlessGui::HeadlessGui(ImVec2 display, FallbackFonts fallback)
    : context_(ImGui::CreateContext()), fonts_(std::move(fallback)) {
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves its settings, so no window state passes from
  // one test to the next.
  io.IniFilename = nullptr;
  io.DisplaySize = display;
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(context_); }

ShellFrame HeadlessGui::frame(WindowApp& app, std::optional<Theme> theme, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  // std::exchange empties both queues, so a queued key or action reaches one frame and is not
  // repeated in the next.
  ShellFrame shell{.system_theme = theme,
                   .scale = scale,
                   .fonts = &fonts_,
                   .keys = std::exchange(pending_keys_, {}),
                   .actions = std::exchange(pending_actions_, {}),
                   .high_contrast = high_contrast_,
                   .requested_inner_size = std::nullopt};
  // The scale and before_frame come ahead of the stale check, so that fonts they make stale are
  // rebuilt before NewFrame, when the atlas may still change.
  fonts_.set_scale(scale);
  app.before_frame(shell);
  if (fonts_.stale()) {
    fonts_.build(*io.Fonts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    ++builds_;
  }
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  app.update(shell);
  ImGui::Render();
  return shell;
}

void HeadlessGui::click(WindowApp& app, ImVec2 point, std::optional<Theme> theme) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = point;
  // ImGui derives clicks from changes between frames: the first frame moves the pointer with the
  // button up, and press and release each need a frame of their own.
  io.MouseDown[0] = false;
  frame(app, theme);
  io.MouseDown[0] = true;
  frame(app, theme);
  io.MouseDown[0] = false;
  frame(app, theme);
}

void HeadlessGui::press(WindowApp& app, unsigned virtual_key) { key_down(app, virtual_key, 0); }

void HeadlessGui::key_down(WindowApp& app, unsigned virtual_key, std::intptr_t lparam) {
  pending_keys_ |= key_press_from_message(WM_KEYDOWN, virtual_key, lparam);
  // The first frame delivers the key; the second runs with an empty queue, and its draw lists are
  // the ones a test then inspects.
  frame(app);
  frame(app);
}

void HeadlessGui::press_copy(WindowApp& app) {
  pending_keys_.copy = true;
  frame(app);
  frame(app);
}

void HeadlessGui::act(WindowApp& app, AccessibleAction action) {
  pending_actions_.push_back(action);
  frame(app);
  frame(app);
}

namespace {

// Calls `visit` for every vertex of the last frame that lies inside the box.
template <class Visit>
void for_vertices_in(Box box, Visit visit) {
  // Null until a frame has been rendered. Vertices up to half a pixel outside count too: a box
  // from x 10 to 20 takes in 9.5 to 20.5.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer)
      if (vertex.pos.x >= box.min.x - 0.5f && vertex.pos.x <= box.max.x + 0.5f && vertex.pos.y >= box.min.y - 0.5f &&
          vertex.pos.y <= box.max.y + 0.5f)
        visit(vertex);
}

}  // namespace

std::set<ImU32> HeadlessGui::colours_in(Box box) const {
  std::set<ImU32> colours;
  for_vertices_in(box, [&](const ImDrawVert& vertex) { colours.insert(vertex.col); });
  return colours;
}

std::optional<Box> HeadlessGui::extent_of(ImU32 colour, Box box) const {
  std::optional<Box> extent;
  for_vertices_in(box, [&](const ImDrawVert& vertex) {
    if (vertex.col != colour) return;
    // The first match starts a box of a single point, which later ones widen: (10, 5) and (4, 9)
    // give (4, 5) to (10, 9).
    if (!extent) extent = Box{vertex.pos, vertex.pos};
    extent->min = {std::min(extent->min.x, vertex.pos.x), std::min(extent->min.y, vertex.pos.y)};
    extent->max = {std::max(extent->max.x, vertex.pos.x), std::max(extent->max.y, vertex.pos.y)};
  });
  return extent;
}

}  // namespace vkt::test
