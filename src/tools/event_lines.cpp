/*
 * Turns progress events and the run's outcome into finished lines, line feed included, and leaves
 * the writing to the caller. The output mode picks the form: quiet drops progress but still gets
 * an outcome line, json builds one object per line, and lines puts the fraction before the text.
 */
#include "tools/event_lines.h"

#include <cstdio>

#include "formats/json_writer.h"

namespace vkt {

std::optional<std::string> event_line(const ProgressEvent& event, OutputMode mode, const TextTable& texts,
                                      std::string_view language) {
  switch (mode) {
    case OutputMode::quiet:
      return std::nullopt;
    case OutputMode::json: {
      JsonObject object;
      object.string("event", "progress").number("fraction", event.progress).string("text", event.text);
      if (event.key) object.string("key", key_name(*event.key));
      return object.text() + "\n";
    }
    case OutputMode::lines:
      break;
  }
  // 0.5 gives "[0.50] ". RepeatedLineFilter cuts the line after its first "] ", so both must agree
  // on this prefix.
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, "[%.2f] ", static_cast<double>(event.progress));
  return std::string(fraction) + shown_text(event, texts, language) + "\n";
}

std::string outcome_line(const Result<std::string>& outcome, OutputMode mode) {
  if (mode == OutputMode::json) {
    const JsonObject object = outcome ? JsonObject().string("event", "done").string("archive", *outcome)
                                      : JsonObject().string("event", "error").string("message", outcome.error().text);
    return object.text() + "\n";
  }
  return (outcome ? *outcome : outcome.error().text) + "\n";
}

}  // namespace vkt
