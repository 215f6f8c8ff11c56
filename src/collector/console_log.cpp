/*
 * Builds each log line as one string and hands it to the chosen stream in a single write while
 * holding the mutex. Both levels pass through write_line, which asks colour_for whether to wrap
 * the prefix in escape codes. The free functions use one process-wide log, created on first use.
 */
#include "collector/console_log.h"

#include "platform/environment.h"

namespace vkt {
namespace {

const char* c_str_or_null(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

}  // namespace

// The order of the tests is the precedence: CLICOLOR_FORCE=1 with NO_COLOR set gives true even
// when output is redirected.
bool colour_enabled(const ColourEnvironment& env) {
  if (env.clicolor_force && std::string_view(env.clicolor_force) != "0") return true;
  // Presence alone counts here, so NO_COLOR=0 also turns colour off.
  if (env.no_color) return false;
  const bool clicolor_allows = !env.clicolor || std::string_view(env.clicolor) != "0";
  return clicolor_allows && env.stdout_is_terminal;
}

ColourSwitches ColourSwitches::from_environment() {
  return {platform::env_var_if_valid("CLICOLOR_FORCE"), platform::env_var_if_valid("NO_COLOR"),
          platform::env_var_if_valid("CLICOLOR")};
}

// output_ is declared before error_ and so initialised first: it must copy api, and only the last
// use may move it.
ConsoleLog::ConsoleLog(ColourSwitches switches, platform::ConsoleApi api)
    : switches_(std::move(switches)),
      output_(platform::StandardStream::output, api),
      error_(platform::StandardStream::error, std::move(api)) {}

ConsoleLog& ConsoleLog::process() {
  static ConsoleLog log(ColourSwitches::from_environment(), platform::ConsoleApi::real());
  return log;
}

void ConsoleLog::send_to(LogDestination destination) {
  std::lock_guard lock(mutex_);
  destination_ = destination;
}

void ConsoleLog::info(std::string_view message) { write_line("INFO:", "94", message); }
void ConsoleLog::warning(std::string_view message) { write_line("WARNING:", "33", message); }

// Needs mutex_ held, since colour_ has no other guard. A later change of destination keeps the
// first answer.
bool ConsoleLog::colour_for(const platform::StreamWriter& stream) {
  if (!colour_) {
    const bool colour = colour_enabled({c_str_or_null(switches_.clicolor_force), c_str_or_null(switches_.no_color),
                                        c_str_or_null(switches_.clicolor), stream.is_terminal()});
    // A console shows escape sequences as colour only with virtual-terminal processing on.
    colour_ = colour && (!stream.is_console() || stream.enable_virtual_terminal());
  }
  return *colour_;
}

void ConsoleLog::write_line(std::string_view prefix, std::string_view colour_code, std::string_view message) {
  std::lock_guard lock(mutex_);
  // Returning before colour_for leaves colour undecided while logging is off, so a stream chosen
  // later still gets its own decision.
  if (destination_ == LogDestination::none) return;
  const platform::StreamWriter& stream = destination_ == LogDestination::standard_error ? error_ : output_;
  std::string line;
  if (colour_for(stream))
    line.append("\x1b[").append(colour_code).append("m").append(prefix).append("\x1b[0m");
  else
    line.append(prefix);
  line.append(" ").append(message).append("\n");
  stream.write(line);
}

void log_info(std::string_view message) { ConsoleLog::process().info(message); }
void log_warning(std::string_view message) { ConsoleLog::process().warning(message); }

}  // namespace vkt
