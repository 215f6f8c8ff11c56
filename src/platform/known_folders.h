#pragma once
// Folders that Windows names: a user's desktop, roaming and local AppData, the temporary folder, the
// system and Windows folders.
#include <windows.h>

#include <filesystem>

#include "platform/error.h"

namespace vkt::platform {

// SHGetKnownFolderPath(FOLDERID_Desktop, FOLDERID_RoamingAppData or FOLDERID_LocalAppData, 0, token). No token: the
// program's own user. Another user's token must hold TOKEN_QUERY and TOKEN_IMPERSONATE (and
// TOKEN_DUPLICATE for some folders), and that user's registry hive must be loaded, as it is for
// a user who is logged on.
Result<std::filesystem::path> desktop_folder(HANDLE user_token = nullptr);
Result<std::filesystem::path> roaming_app_data_folder(HANDLE user_token = nullptr);
Result<std::filesystem::path> local_app_data_folder(HANDLE user_token = nullptr);
// GetTempPath2W where Windows has it, otherwise GetTempPathW.
std::filesystem::path temp_folder();
// GetSystemDirectoryW: where the Windows programs the collection runs live.
std::filesystem::path system_folder();
// GetSystemWindowsDirectoryW: the Windows folder, on whichever drive Windows is installed.
std::filesystem::path windows_folder();

}  // namespace vkt::platform
