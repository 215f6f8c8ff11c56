#pragma once
// The main window's fixed settings and where it opens.
#include <string>

namespace vkt {

struct WindowSettings {
  std::string title = "VKT ZavIreze";
  float inner_width = 350.0f;  // points; also the minimum and maximum
  float inner_height = 220.0f;
  bool resizable = false;
  bool transparent = true;  // the drawing surface has an alpha channel
  float clear_colour[4] = {9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 180 / 255.0f};
};

// Pixel geometry of the window on a screen of the given pixel size at the given scale
// (pixels per point).
struct WindowPlacement {
  int x = 0;  // outer top-left corner
  int y = 0;
  int inner_width = 0;
  int inner_height = 0;
};

// The inner size in pixels, and the window centred on the screen: (screen - inner) / 2 with the
// division truncating towards zero, so a 350 x 220 window on 1920 x 1080 opens at (785, 430).
WindowPlacement initial_placement(const WindowSettings& settings, int screen_width, int screen_height, float scale);

}  // namespace vkt
