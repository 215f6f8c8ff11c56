#pragma once
// Windows functions that older systems (or Wine) lack, each looked up once, at its first use,
// with its pointer type beside it. A null pointer means the caller takes its fallback; the
// program still starts where a function is missing.
#include <windows.h>
#include <shellscalingapi.h>
#include <winevt.h>

namespace vkt::platform {

template <class Function>
Function find_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return nullptr;
  // Through a generic function pointer: FARPROC has no real signature of its own.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

namespace optional_api {

#define VKT_OPTIONAL_FUNCTION(accessor, Type, module, name)                 \
  inline Type accessor() {                                                  \
    static const Type function = find_function<Type>(module, name);         \
    return function;                                                        \
  }

// Windows 11 and Server 2022 on; not exported by Wine.
using GetTempPath2WFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
VKT_OPTIONAL_FUNCTION(get_temp_path2, GetTempPath2WFunction, L"kernel32.dll", "GetTempPath2W")
// Declared by winevt.h, but not linked: a system without wevtapi.dll still starts.
using EvtExportLogFunction = decltype(&EvtExportLog);
VKT_OPTIONAL_FUNCTION(evt_export_log, EvtExportLogFunction, L"wevtapi.dll", "EvtExportLog")
// Windows 8.1 on.
using SetProcessDpiAwarenessFunction = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
VKT_OPTIONAL_FUNCTION(set_process_dpi_awareness, SetProcessDpiAwarenessFunction, L"shcore.dll", "SetProcessDpiAwareness")
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
VKT_OPTIONAL_FUNCTION(get_dpi_for_monitor, GetDpiForMonitorFunction, L"shcore.dll", "GetDpiForMonitor")
// Windows 10 1607 on.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
VKT_OPTIONAL_FUNCTION(get_dpi_for_window, GetDpiForWindowFunction, L"user32.dll", "GetDpiForWindow")
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
VKT_OPTIONAL_FUNCTION(adjust_window_rect_ex_for_dpi, AdjustWindowRectExForDpiFunction, L"user32.dll",
                      "AdjustWindowRectExForDpi")

// The version Windows really has, whatever the manifest claims; in ntdll, which has no import
// library of its own here.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
VKT_OPTIONAL_FUNCTION(rtl_get_version, RtlGetVersionFunction, L"ntdll.dll", "RtlGetVersion")
// Windows 10 1709 on: the machine's own architecture, also for an x64 program emulated on ARM64.
using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
VKT_OPTIONAL_FUNCTION(is_wow64_process2, IsWow64Process2Function, L"kernel32.dll", "IsWow64Process2")

// Windows 8 on; the redirection trust policy it sets, Windows 10 with the 2022 updates on.
using SetProcessMitigationPolicyFunction = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
VKT_OPTIONAL_FUNCTION(set_process_mitigation_policy, SetProcessMitigationPolicyFunction, L"kernel32.dll",
                      "SetProcessMitigationPolicy")

#undef VKT_OPTIONAL_FUNCTION

}  // namespace optional_api
}  // namespace vkt::platform
