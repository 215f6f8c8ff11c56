#pragma once
// Exporting an event log channel through the Event Log API (EvtExportLog), which asks the
// running Event Log service for the log instead of reading the file the service holds open.
// wevtapi.dll is looked up at run time: a system without it has no export.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::platform {

// The call that writes the file, given the channel and the destination in the form every file
// call gets (win32_path): EvtExportLog, unless a test looks at what it is given.
using EventLogExportCall = std::function<Result<void>(const std::wstring& channel, const std::wstring& destination)>;

// Writes the whole channel ("System", "Application", ...) as an .evtx file at `destination`,
// replacing a file already there (EvtExportLog itself refuses one).
Result<void> export_event_log(std::wstring_view channel, const std::filesystem::path& destination,
                              const EventLogExportCall& call = {});

}  // namespace vkt::platform
