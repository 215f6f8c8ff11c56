#pragma once
// Folders that Windows names: the desktop, the temporary folder, the system and Windows folders.
#include <filesystem>

#include "platform/error.h"

namespace vkt::platform {

// SHGetKnownFolderPath(FOLDERID_Desktop, 0, no token).
Result<std::filesystem::path> desktop_folder();
// GetTempPath2W where Windows has it, otherwise GetTempPathW.
std::filesystem::path temp_folder();
// GetSystemDirectoryW: where the Windows programs the collection runs live.
std::filesystem::path system_folder();
// GetSystemWindowsDirectoryW: the Windows folder, on whichever drive Windows is installed.
std::filesystem::path windows_folder();

}  // namespace vkt::platform
