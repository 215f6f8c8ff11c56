#include "collector/process_stop.h"

#include <chrono>
#include <optional>

#include "collector/console_log.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// Ends the target's processes if tasklist shows one; the failure text of a command that cannot
// be started, nothing otherwise.
std::optional<std::string> stop_target(const TargetSoftware& target, const SystemServices& services) {
  const std::string image = platform::to_lower(target.name) + ".exe";

  auto list = run_command(services, "tasklist", {});
  if (!list) return "获取进程列表失败";
  // A plain substring test: an image name that merely ends in ours counts as well, and
  // taskkill then decides by the exact name.
  if (platform::to_lower(platform::decode_console_output(list->out)).find(image) == std::string::npos)
    return std::nullopt;

  log_info("检测到 " + target.name + " 进程正在运行,准备结束进程...");
  auto kill = run_command(services, "taskkill", {"/F", "/IM", image});
  if (!kill) return "结束进程失败";
  if (kill->exit_code == 0)
    log_info(target.name + " 进程已成功结束");
  else
    log_warning("结束 " + target.name + " 进程失败");
  // Give the ended processes time to release their files before they are collected.
  services.sleep(std::chrono::seconds(2));
  return std::nullopt;
}

}  // namespace

void stop_target_processes(const TargetTable& targets, const SystemServices& services) {
  for (const auto& [key, target] : targets) {
    if (const auto failure = stop_target(target, services))
      log_warning("检查/结束 " + target.name + " 进程时出错: " + *failure);
  }
}

}  // namespace vkt
