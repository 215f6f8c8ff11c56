/*
 * Exports an event log channel to a file in two steps: clear the destination, then run the given
 * call or, without one, EvtExportLog looked up at run time.
 */
#include "platform/event_log_export.h"

#include <windows.h>
#include <winevt.h>

#include "platform/optional_api.h"
#include "platform/win32_path.h"

namespace vkt::platform {
namespace {

Result<void> evt_export_log(const std::wstring& channel, const std::wstring& destination) {
  const auto export_log = optional_api::evt_export_log();
  if (!export_log) return fail("the Event Log API is not available: " + last_os_error().text);
  if (!export_log(nullptr, channel.c_str(), L"*", destination.c_str(), EvtExportLogChannelPath))
    return fail(last_os_error());
  return {};
}

}  // namespace

Result<void> export_event_log(std::wstring_view channel, const std::filesystem::path& destination,
                              const EventLogExportCall& call) {
  const std::wstring target = win32_path(destination);
  // A missing file is the normal case. Any other failure ends here, before the export, and the
  // caller gets the deletion's own error.
  if (!DeleteFileW(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return fail(last_os_error());
  return (call ? call : evt_export_log)(std::wstring(channel), target);
}

}  // namespace vkt::platform
