#pragma once
// "System Information": the installed applications from the registry, the Windows services,
// the DxDiag report, systeminfo and the network configuration, one report file each. A step
// that goes wrong is logged and recorded and the next step runs regardless.
#include <memory>

#include "collector/collectors/collector.h"
#include "collector/collectors/system_commands.h"
#include "collector/system_services.h"

namespace vkt {

class SystemInfoCollector final : public CollectorBase {
 public:
  // `services` says where the Windows programs are and how to wait for dxdiag.
  explicit SystemInfoCollector(std::shared_ptr<const SystemServices> services);

  // Starts the six Windows programs at once, for a collect into the same folder to take.
  void prepare(const std::filesystem::path& output) override;
  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "System Information"; }

 private:
  std::shared_ptr<const SystemServices> services_;
  std::unique_ptr<SystemCommands> commands_;
};

}  // namespace vkt
