#pragma once
// Clears the target software's "db" and media cache folders after the archive is written.
#include <filesystem>
#include <functional>

#include "collector/target_table.h"
#include "platform/error.h"

namespace vkt {

// The roaming AppData folder whose caches are cleared, when it is not this program's %APPDATA%:
// the interactive user's, when somebody else's credentials elevated the program.
using RoamingFolder = std::function<Result<std::filesystem::path>()>;

// Only a registry failure of the install-folder lookup of the db phase is returned.
Result<void> clean_db_and_media(const TargetTable& targets, const RoamingFolder& app_data = {});

}  // namespace vkt
