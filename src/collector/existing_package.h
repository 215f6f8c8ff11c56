#pragma once
// Archives of earlier collections ("VKT_….zip", "VKT_….zip.age") in the save location or on the desktop.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/installed_software.h"
#include "collector/system_services.h"
#include "platform/error.h"

namespace vkt {

// Begins with "VKT_" and ends with ".zip" or, sealed, ".zip.age", byte for byte.
bool is_package_name(std::string_view name);

// Before a start, on the window's thread: the newest package name on the desktop (the
// interactive user's, when the program runs as someone else) by its last write (folders count
// too), or nothing; every failure means nothing.
std::optional<std::string> find_existing_package(const SystemServices& services);
std::optional<std::string> find_existing_package_in(const std::filesystem::path& desktop);

// Inside a run: the first package file in the save location, with a console line that says
// whether it looks related to the installed software. A listing failure is an error.
Result<std::optional<std::string>> scan_for_existing_package(const std::filesystem::path& save_location,
                                                             const std::vector<InstalledSoftware>& installed);

}  // namespace vkt
