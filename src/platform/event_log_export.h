#pragma once
// Exporting an event log channel through the Event Log API (EvtExportLog), which asks the
// running Event Log service for the log instead of reading the file the service holds open.
// wevtapi.dll is looked up at run time: a system without it has no export.
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace vkt::platform {

// Writes the whole channel ("System", "Application", ...) as an .evtx file at `destination`,
// replacing a file already there.
Result<void> export_event_log(std::wstring_view channel, const std::filesystem::path& destination);

}  // namespace vkt::platform
