#include "app/window_settings.h"

#include <cmath>

namespace vkt {

WindowPlacement initial_placement(const WindowSettings& settings, int screen_width, int screen_height, float scale) {
  WindowPlacement placement;
  placement.inner_width = static_cast<int>(std::lround(settings.inner_width * scale));
  placement.inner_height = static_cast<int>(std::lround(settings.inner_height * scale));
  // Centred in pixels, so the window stays centred on a scaled monitor too.
  placement.x = (screen_width - placement.inner_width) / 2;
  placement.y = (screen_height - placement.inner_height) / 2;
  return placement;
}

}  // namespace vkt
