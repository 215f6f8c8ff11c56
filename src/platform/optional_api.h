#pragma once
// Windows functions that older systems lack, looked up at run time so the program still starts
// there and takes the fallback instead.
#include <windows.h>

namespace vkt::platform {

template <class Function>
Function find_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return nullptr;
  // Through a generic function pointer: FARPROC has no real signature of its own.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

}  // namespace vkt::platform
