#pragma once
// Environment variables as the program reads them: unset, set but not valid Unicode, or text.
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::platform {

// The value, or the error text "environment variable not found" (unset) or
// "environment variable was not valid unicode: \"...\"" (an unpaired surrogate in it).
Result<std::string> env_var(std::string_view name);
// The value only when it is set and valid Unicode.
std::optional<std::string> env_var_if_valid(std::string_view name);

// A variable that names a folder ("APPDATA", "USERPROFILE", ...). A value that is not an
// absolute path (empty, ".", "AppData", "C:AppData", "\\AppData") counts as unset: it would be
// resolved against the current folder, which for an elevated program is usually the system
// folder.
Result<std::string> folder_var(std::string_view name);
std::optional<std::string> folder_var_if_valid(std::string_view name);

}  // namespace vkt::platform
