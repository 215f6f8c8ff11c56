#pragma once
// The software a collection is about: its names for the registry, processes, folders and the
// archive name.
#include <string>
#include <unordered_map>

namespace vkt {

struct TargetSoftware {
  std::string key;           // lower-case name: registry lookups, archive name, clean-up
  std::string name;          // as the maker writes it: process, folder and file names
  std::string display_name;  // compared with the uninstall entry's DisplayName
};

// Visiting order is not defined; nothing may rely on it.
using TargetTable = std::unordered_map<std::string, TargetSoftware>;

// The table of the two target applications, Kelvorne and ORVYN.
TargetTable make_target_table();

}  // namespace vkt
