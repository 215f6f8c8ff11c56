#pragma once
// Which target software the registry says is installed, in which version and folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/target_table.h"
#include "platform/error.h"

namespace vkt {

struct InstalledSoftware {
  std::string key;
  std::string version;  // "DisplayVersion", or "unknown"
};

// One entry per target whose uninstall entry matches its display name exactly (ignoring case)
// and whose install folder was found. The 64-bit view's uninstall list is read first, then the
// one of 32-bit programs. An entry that cannot be opened for reading (error 5) is skipped with a
// warning; any other key that exists but cannot be opened is an error.
Result<std::vector<InstalledSoftware>> check_installed_software(const TargetTable& targets);

// The "InstallLocation" of the first direct subkey of HKLM\SOFTWARE that contains `name`
// (ignoring case), in the 64-bit view, else in the 32-bit view, or nothing; cleaned as
// `clean_install_location` says, so the service log, "installlocation.txt" and the cache
// clean-up all use the same folder. Subkeys that cannot be opened for reading are skipped as
// above.
Result<std::optional<std::string>> find_install_location(std::string_view name);
// The same without its console line, for a look at what a run has already logged.
Result<std::optional<std::string>> look_up_install_location(std::string_view name);

// A stored install folder as a path: environment references of a REG_EXPAND_SZ value already
// expanded, surrounding double quotes and trailing separators removed (a drive's
// root keeps its separator). Installers store all of these forms.
std::string clean_install_location(std::string_view stored);

}  // namespace vkt
