#pragma once
// How vkt-collect prints a run: each progress event, then the outcome, as lines of text or as
// JSON objects, one per line.
#include <optional>
#include <string>
#include <string_view>

#include "collector/progress_channel.h"
#include "tools/command_line.h"

namespace vkt {

// The event's line with its line feed; nothing when the mode prints no events. Lines show the
// event in `language`; JSON keeps the run's own text and adds the event's key beside it.
std::optional<std::string> event_line(const ProgressEvent& event, OutputMode mode, const TextTable& texts,
                                      std::string_view language);
// The last line: the archive's path or the error's text (as JSON: a "done" or "error" object).
std::string outcome_line(const Result<std::string>& outcome, OutputMode mode);

}  // namespace vkt
