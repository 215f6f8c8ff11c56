#include "collector/run_masking.h"

#include <chrono>

#include "collector/console_log.h"
#include "collector/masking_store.h"
#include "collector/privacy_harvest.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/interactive_user.h"
#include "platform/utf.h"
#include "seal/primitives.h"
#include "seal/secret_bytes.h"

namespace vkt {
namespace {

// The accounts whose names are masked: the program's own and the user's at the machine.
std::vector<std::wstring> run_accounts(const SystemServices& services) {
  std::vector<std::wstring> accounts;
  if (const std::string own = platform::process_user_name(); !own.empty()) accounts.push_back(platform::to_utf16(own));
  if (!services.user_at_machine_name.empty()) accounts.push_back(platform::to_utf16(services.user_at_machine_name));
  return accounts;
}

// Where the key and the maps are kept: the user's local application data, or the program's own
// (the folder %LOCALAPPDATA% names, as the cache clean-up takes it) when the user at the machine
// is not known or is the program's user.
std::optional<std::filesystem::path> masking_store(const SystemServices& services) {
  if (!services.user_unknown && services.local_app_data_folder) {
    if (auto folder = services.local_app_data_folder()) return *folder;
  }
  auto folder = platform::folder_var("LOCALAPPDATA");
  if (folder) return platform::to_path(*folder);
  log_warning("No local application data folder keeps the masking key and map: " + folder.error().text);
  return std::nullopt;
}

}  // namespace

Result<PrivacyChoice> choose_run_privacy(const SystemServices& services, std::optional<PrivacyLevel> asked,
                                         std::span<const std::string> words) {
  const PrivacyPolicy policy = services.privacy_policy ? services.privacy_policy() : read_privacy_policy();
  return choose_privacy(build_privacy_default(), policy, asked, words);
}

Result<RunMasking> start_masking(PrivacyChoice choice, const SystemServices& services) {
  RunMasking masking{.choice = std::move(choice), .entries = {}, .key_id = {}, .store = {}, .user_token = nullptr};
  if (masking.choice.level == PrivacyLevel::off) return masking;
  const HarvestInput input{run_accounts(services), services.devices};
  auto values = services.harvest ? services.harvest(input) : harvest_personal_values(input);
  for (const auto& word : masking.choice.words) values.push_back({privacy::Kind::word, word});

  masking.store = masking_store(services);
  masking.user_token = services.user_unknown ? nullptr : (services.acting_as ? services.acting_as->get() : nullptr);
  MaskingKey key;
  auto kept = masking.store ? load_or_create_masking_key(*masking.store, masking.user_token)
                            : Result<MaskingKey>(fail("no folder keeps it"));
  if (kept) {
    key = std::move(*kept);
  } else {
    log_warning("The masking key cannot be kept, so this package's pseudonyms are its own: " + kept.error().text);
    seal::random_bytes(key.bytes);
    key.id = "run-" + masking_key_id(key.bytes);
  }
  masking.key_id = key.id;
  auto masker = privacy::Masker::create(values, key.bytes);
  seal::wipe(key.bytes);
  // A package that should be masked and cannot be is not made at all.
  if (!masker) return fail(std::move(masker).error());
  masking.entries = std::make_shared<EntryMasking>(std::move(*masker));
  return masking;
}

Result<std::filesystem::path> keep_masking_map(const RunMasking& masking, std::string_view package_name) {
  if (!masking.entries) return fail("nothing was masked");
  if (!masking.store) return fail("no local application data folder keeps it");
  remove_old_masking_maps(*masking.store, std::chrono::system_clock::now(), masking.user_token);
  const auto map = masking.entries->map();
  return write_masking_map(*masking.store, package_name, masking.key_id, map, masking.user_token);
}

}  // namespace vkt
