#pragma once
// Folders that Windows names: the desktop, the temporary folder, the system folder.
#include <filesystem>

#include "platform/error.h"

namespace vkt::platform {

// SHGetKnownFolderPath(FOLDERID_Desktop, 0, no token).
Result<std::filesystem::path> desktop_folder();
// GetTempPath2W where Windows has it, otherwise GetTempPathW.
std::filesystem::path temp_folder();
// GetSystemDirectoryW: where the Windows programs the collection runs live.
std::filesystem::path system_folder();

}  // namespace vkt::platform
