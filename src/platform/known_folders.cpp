/*
 * Asks Windows for the folder on each call and caches nothing. The user folders go through one
 * helper that takes a token and reports failure as an error; the others return a bare path, cut
 * from a fixed buffer by the length the call gave.
 */
#include "platform/known_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/optional_api.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, HANDLE user_token) {
  unique_cotaskmem_string text;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, user_token, text.put());
  // The HRESULT is passed on whole, not unpacked: a missing file would arrive as 0x80070002, not
  // as 2.
  if (FAILED(hr)) return fail(os_error(static_cast<unsigned long>(hr)));
  return std::filesystem::path(text.get());
}

}  // namespace

Result<std::filesystem::path> desktop_folder(HANDLE user_token) { return known_folder(FOLDERID_Desktop, user_token); }

Result<std::filesystem::path> roaming_app_data_folder(HANDLE user_token) {
  return known_folder(FOLDERID_RoamingAppData, user_token);
}

Result<std::filesystem::path> local_app_data_folder(HANDLE user_token) {
  return known_folder(FOLDERID_LocalAppData, user_token);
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
  // A length of MAX_PATH or more is the size Windows would have needed, not what it wrote, so the
  // path is then empty, as it is when the call fails with 0.
  return std::filesystem::path(std::wstring(buffer, n < MAX_PATH ? n : 0));
}

}  // namespace vkt::platform
