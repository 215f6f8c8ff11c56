#include "platform/known_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/optional_api.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

Result<std::filesystem::path> desktop_folder() {
  unique_cotaskmem_string text;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, text.put());
  if (FAILED(hr)) return fail(os_error(static_cast<unsigned long>(hr)));
  return std::filesystem::path(text.get());
}

std::filesystem::path temp_folder() {
  const auto get_temp_path2 = optional_api::get_temp_path2();
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
  return std::filesystem::path(std::wstring(buffer, n));
}

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
}

std::filesystem::path windows_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n < MAX_PATH ? n : 0));
}

}  // namespace vkt::platform
