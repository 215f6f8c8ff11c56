#pragma once
// "Software Logs": for each target application, its service log from the install folder, copied
// into the output folder, and its folder under the user's roaming application data (the
// user's at the machine, when the program runs as someone else), listed for the archive, which
// packs those files from where they lie. The profile folder is the user's own: it is listed as
// that user, a folder that is a link is left alone, and a link inside is not followed. Copying it a profile copy would cost as much time and free space
// as the profile holds. The service may hold its log open for writing: a copy that is refused
// for that is made again through a handle that shares writing.
#include <functional>
#include <memory>
#include <utility>

#include "collector/byte_progress.h"
#include "collector/collectors/collector.h"
#include "collector/listed_files.h"
#include "collector/target_table.h"
#include "platform/files.h"
#include "platform/unique_handle.h"

namespace vkt {

class SoftwareLogsCollector final : public CollectorBase {
 public:
  // The roaming AppData folder to list; empty for the one %APPDATA% names.
  using AppDataFolder = std::function<Result<std::filesystem::path>()>;
  // `plain_copy` is CopyFileExW unless a test needs a copy that Windows refuses and Wine does not.
  // The profile is listed as the user of `user_token` when there is one (see platform::ActingAs).
  explicit SoftwareLogsCollector(TargetTable targets, platform::FileCopy plain_copy = {}, AppDataFolder app_data = {},
                                 std::shared_ptr<const platform::unique_handle> user_token = {});

  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "Software Logs"; }
  TextKey collecting_key() const override { return TextKey::collecting_software_logs; }
  // The profile folders listed by `collect`, handed over once.
  ProfileListing take_profiles() { return std::exchange(profiles_, {}); }

 private:
  void copy_service_log(const std::string& product, const std::filesystem::path& output);
  // `shown` tells the listing's start and end; both it and `keep_going` fail once nobody waits.
  Result<void> list_app_data(const std::string& product, const ByteProgress::Report& shown,
                             const ByteProgress::Check& keep_going);

  Result<std::filesystem::path> app_data_folder() const;

  TargetTable targets_;
  platform::FileCopy plain_copy_;
  AppDataFolder app_data_;
  std::shared_ptr<const platform::unique_handle> user_token_;
  ProfileListing profiles_;
};

}  // namespace vkt
