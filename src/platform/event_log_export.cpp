#include "platform/event_log_export.h"

#include <windows.h>
#include <winevt.h>

#include <string>

#include "platform/optional_api.h"
#include "platform/win32_path.h"

namespace vkt::platform {

Result<void> export_event_log(std::wstring_view channel, const std::filesystem::path& destination) {
  const auto export_log = optional_api::evt_export_log();
  if (!export_log) return fail("the Event Log API is not available: " + last_os_error().text);
  // EvtExportLog refuses an existing target file.
  if (!DeleteFileW(win32_path(destination).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return fail(last_os_error());
  const std::wstring channel_path(channel);
  if (!export_log(nullptr, channel_path.c_str(), L"*", destination.c_str(), EvtExportLogChannelPath))
    return fail(last_os_error());
  return {};
}

}  // namespace vkt::platform
