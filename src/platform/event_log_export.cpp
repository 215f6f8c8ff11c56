#include "platform/event_log_export.h"

#include <windows.h>
#include <winevt.h>

#include <string>

namespace vkt::platform {
namespace {

// Declared by winevt.h, but not linked: the function is found at run time.
using EvtExportLogFunction = decltype(&EvtExportLog);

// Loaded from the system folder only, once; it stays loaded for the life of the process.
EvtExportLogFunction find_export_function() {
  HMODULE module = GetModuleHandleW(L"wevtapi.dll");
  if (!module) module = LoadLibraryExW(L"wevtapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  // Through a generic function pointer: FARPROC has no real signature of its own.
  return reinterpret_cast<EvtExportLogFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "EvtExportLog")));
}

}  // namespace

Result<void> export_event_log(std::wstring_view channel, const std::filesystem::path& destination) {
  const EvtExportLogFunction export_log = find_export_function();
  if (!export_log) return fail("the Event Log API is not available: " + last_os_error().text);
  // EvtExportLog refuses an existing target file.
  if (!DeleteFileW(destination.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return std::unexpected(last_os_error());
  const std::wstring channel_path(channel);
  if (!export_log(nullptr, channel_path.c_str(), L"*", destination.c_str(), EvtExportLogChannelPath))
    return std::unexpected(last_os_error());
  return {};
}

}  // namespace vkt::platform
