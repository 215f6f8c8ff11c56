#pragma once
// "System Information": the installed applications from the registry, the Windows services,
// the DxDiag report, systeminfo and the network configuration, one report file each. A step
// that goes wrong is logged and recorded and the next step runs regardless.
#include <array>
#include <memory>
#include <string_view>

#include "collector/collectors/collector.h"
#include "collector/collectors/system_commands.h"
#include "collector/system_services.h"

namespace vkt {

class SystemInfoCollector final : public CollectorBase {
 public:
  // The texts of a command whose output becomes a report file.
  struct CommandReport;

  // `services` says where the Windows programs are and how to wait for dxdiag.
  explicit SystemInfoCollector(std::shared_ptr<const SystemServices> services);

  // Starts the six Windows programs at once, for a collect into the same folder to take.
  void prepare(const std::filesystem::path& output) override;
  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "System Information"; }
  TextKey collecting_key() const override { return TextKey::collecting_system_information; }

 private:
  // One step: what it shows and logs, the report file in the output folder, and how it is made.
  struct Step {
    TextKey progress_key;
    float fraction;
    std::string_view console_text;
    const wchar_t* report_file;
    Result<void> (SystemInfoCollector::*run)(const std::filesystem::path& report, SystemCommands& commands);
  };
  static const std::array<Step, 5> steps;

  Result<void> collect_installed_apps(const std::filesystem::path& report, SystemCommands& commands);
  Result<void> collect_services(const std::filesystem::path& report, SystemCommands& commands);
  Result<void> collect_dxdiag(const std::filesystem::path& report, SystemCommands& commands);
  Result<void> collect_system_information(const std::filesystem::path& report, SystemCommands& commands);
  Result<void> collect_network(const std::filesystem::path& report, SystemCommands& commands);
  Result<void> collect_command_report(const CommandReport& command_report, const std::filesystem::path& report,
                                      SystemCommands& commands);

  std::shared_ptr<const SystemServices> services_;
  std::unique_ptr<SystemCommands> commands_;
};

}  // namespace vkt
