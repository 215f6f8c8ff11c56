#pragma once
// Clears the target software's "db" and media cache folders after the archive is written.
#include <windows.h>

#include <filesystem>
#include <functional>

#include "collector/target_table.h"
#include "platform/error.h"

namespace vkt {

// The user at the machine's data folders whose caches are cleared, when they are not this
// program's %APPDATA% and %LOCALAPPDATA% (somebody else's credentials elevated the program), and
// who the clean-up acts as in them.
struct UserDataFolders {
  std::function<Result<std::filesystem::path>()> app_data;        // unset: %APPDATA%
  std::function<Result<std::filesystem::path>()> local_app_data;  // unset: %LOCALAPPDATA%
  HANDLE user_token = nullptr;  // the user's own rights there (see platform::ActingAs); null: the program's
};

// Only a registry failure of the install-folder lookup of the db phase is returned. No folder is
// deleted through a link: a link on the way to it, or at its place, is left alone with a warning.
Result<void> clean_db_and_media(const TargetTable& targets, const UserDataFolders& user = {});

}  // namespace vkt
