#pragma once
// The console log: "INFO: message" and "WARNING: message" lines on standard output, each written
// as one unit from any thread. The prefix is coloured when colour is on (decided once per
// process from CLICOLOR_FORCE, NO_COLOR, CLICOLOR and whether standard output is a console).
#include <string_view>

namespace vkt {

void log_info(std::string_view message);
void log_warning(std::string_view message);

// The colour decision for the given environment, exposed for tests.
struct ColourEnvironment {
  const char* clicolor_force;  // nullptr when unset
  const char* no_color;
  const char* clicolor;
  bool stdout_is_terminal;
};
bool colour_enabled(const ColourEnvironment& env);

}  // namespace vkt
