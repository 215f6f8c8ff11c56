#pragma once
// "Software Logs": for each target application, its service log from the install folder and
// its folder under the user's roaming application data (the interactive user's, when the
// program runs as someone else), copied into the output folder. The
// service and the applications may hold these files open for writing: a copy that is refused
// for that is made again through a handle that shares writing. The profile copy reports its
// progress by bytes copied.
#include <functional>

#include "collector/byte_progress.h"
#include "collector/collectors/collector.h"
#include "collector/target_table.h"
#include "platform/files.h"

namespace vkt {

class SoftwareLogsCollector final : public CollectorBase {
 public:
  // The roaming AppData folder to copy from; empty for the one %APPDATA% names.
  using AppDataFolder = std::function<Result<std::filesystem::path>()>;
  // `plain_copy` is CopyFileExW unless a test needs a copy that Windows refuses and Wine does not.
  explicit SoftwareLogsCollector(TargetTable targets, platform::FileCopy plain_copy = {}, AppDataFolder app_data = {});

  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "Software Logs"; }
  TextKey collecting_key() const override { return TextKey::collecting_software_logs; }

 private:
  void copy_service_log(const std::string& product, const std::filesystem::path& output);
  Result<void> copy_app_data(const std::string& product, const std::filesystem::path& output,
                             const ByteProgress::Report& progress, const ByteProgress::Check& keep_going);

  Result<std::filesystem::path> app_data_folder() const;

  TargetTable targets_;
  platform::FileCopy plain_copy_;
  AppDataFolder app_data_;
};

}  // namespace vkt
