#pragma once
// Where the archive goes: the desktop, else a chain of fallbacks, else the user's choice.
#include <filesystem>

#include "collector/system_services.h"

namespace vkt {

// Never fails: the last resort is "C:\".
std::filesystem::path get_save_location(const SystemServices& services);

}  // namespace vkt
