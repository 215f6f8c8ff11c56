#pragma once
// "Software Logs": for each target application, its service log from the install folder and
// its folder under the user's roaming application data, copied into the output folder.
#include "collector/collectors/collector.h"
#include "collector/target_table.h"

namespace vkt {

class SoftwareLogsCollector final : public CollectorBase {
 public:
  explicit SoftwareLogsCollector(TargetTable targets);

  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "Software Logs"; }

 private:
  void copy_service_log(const std::string& product, const std::filesystem::path& output);
  Result<void> copy_app_data(const std::string& product, const std::filesystem::path& output);

  TargetTable targets_;
};

}  // namespace vkt
