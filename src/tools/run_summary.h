#pragma once
// How vkt-collect ends a run. A finished archive is summed up for the person who has to send
// it: its path, size, entries, issues and SHA-256, and what to do with it; as JSON the same
// fields in the last "done" object. --quiet and a failed run keep their single last line.
#include <optional>
#include <string>

#include "collector/collection_run.h"
#include "tools/command_line.h"

namespace vkt {

// The closing lines of a run; `summary` is what the run told of its archive, if it got that far.
std::string closing_text(const Result<std::string>& outcome, const std::optional<ArchiveSummary>& summary,
                         OutputMode mode);

// "1.2 MiB (1,234,567 bytes)"; sizes under 1 KiB in bytes only.
std::string size_text(std::uint64_t bytes);

}  // namespace vkt
