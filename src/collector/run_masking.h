#pragma once
// The masking of one run's package: what level it has and why, the masker made from what is
// personal on this machine and the user's key, and the map that stays in the user's local
// application data. Made before anything is packed: the profiles are packed while the system's
// programs still run.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collector/entry_masking.h"
#include "collector/privacy_policy.h"
#include "collector/system_services.h"
#include "platform/error.h"

namespace vkt {

struct RunMasking {
  PrivacyChoice choice;
  std::shared_ptr<EntryMasking> entries;  // none when the level is off
  std::string key_id;
  // The local application data that keeps the key and the maps; none when no folder was found.
  std::optional<std::filesystem::path> store;
  HANDLE user_token = nullptr;  // who the store belongs to; null for the program's own user
};

// The level from the build, the machine's policy and what the caller asked; an error when the
// caller asks for less than the policy (nothing may be done then).
Result<PrivacyChoice> choose_run_privacy(const SystemServices& services, std::optional<PrivacyLevel> asked,
                                         std::span<const std::string> words);

// Harvests what is personal on this machine and makes the masker under the user's key. Without a
// key that can be kept (no local application data, DPAPI refused), a key of this run alone
// masks all the same: its pseudonyms then differ from other packages'. Fails only when the
// masking itself cannot be made; the run then makes no package.
Result<RunMasking> start_masking(PrivacyChoice choice, const SystemServices& services);

// Writes the package's map beside the key, after removing maps older than 90 days; its path.
Result<std::filesystem::path> keep_masking_map(const RunMasking& masking, std::string_view package_name);

}  // namespace vkt
