#pragma once
// The console log: "INFO: message" and "WARNING: message" lines, each written as one unit from
// any thread, on standard output unless a program sends them elsewhere. The prefix is coloured
// when colour is on: decided once, on the first line, from CLICOLOR_FORCE, NO_COLOR, CLICOLOR
// and whether the log's stream is a terminal. On a console the colour needs virtual-terminal
// processing; a console that refuses it gets no escape sequences.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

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

// The three colour switches as set in the environment; nothing when unset.
struct ColourSwitches {
  std::optional<std::string> clicolor_force{}, no_color{}, clicolor{};
  static ColourSwitches from_environment();
};

enum class LogDestination { standard_output, standard_error, none };

class ConsoleLog {
 public:
  ConsoleLog(ColourSwitches switches, platform::ConsoleApi api);
  // The log that log_info and log_warning write to; it reads the environment when first used.
  static ConsoleLog& process();

  // Where lines go from now on. Call it before the first line: colour is decided for the
  // stream that the first line goes to.
  void send_to(LogDestination destination);
  void info(std::string_view message);
  void warning(std::string_view message);

 private:
  void write_line(std::string_view prefix, std::string_view colour_code, std::string_view message);
  bool colour_for(const platform::StreamWriter& stream);

  ColourSwitches switches_;
  platform::StreamWriter output_;
  platform::StreamWriter error_;
  std::mutex mutex_;
  LogDestination destination_ = LogDestination::standard_output;
  std::optional<bool> colour_;
};

}  // namespace vkt
