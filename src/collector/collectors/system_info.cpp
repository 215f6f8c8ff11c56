#include "collector/collectors/system_info.h"

#include <array>
#include <string_view>

#include "collector/collectors/report_header.h"
#include "collector/collectors/system_commands.h"
#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

// The 64-bit view first, then the 32-bit programs' own list.
constexpr std::array<std::wstring_view, 2> uninstall_keys{
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

struct AppValue {
  std::wstring_view name;
  std::string_view label;
};
constexpr std::array<AppValue, 4> app_values{{
    {L"InstallLocation", "Install Location: "},
    {L"InstallDate", "Install Date: "},
    {L"DisplayVersion", "Version: "},
    {L"Publisher", "Publisher: "},
}};

struct NetworkSection {
  SystemCommand command;
  std::string_view title;
};
constexpr std::array<NetworkSection, 3> network_sections{{
    {SystemCommand::ipconfig, "IP Configuration"},
    {SystemCommand::netstat, "Network Connections"},
    {SystemCommand::arp, "ARP Table"},
}};

// The entries of one uninstall key, in enumeration order.
std::string application_blocks(std::wstring_view key_path) {
  auto key = platform::RegistryKey::open(HKEY_LOCAL_MACHINE, key_path);
  if (!key) return {};
  std::string blocks;
  for (const auto& subkey : key->subkeys()) {
    auto entry = key->open_subkey(subkey);
    if (!entry) continue;
    const auto name = entry->read_string(L"DisplayName");
    if (!name) continue;
    blocks += "\nApplication: " + *name + "\n";
    for (const auto& value : app_values) {
      if (auto text = entry->read_string(value.name)) blocks.append(value.label).append(*text).append("\n");
    }
  }
  return blocks;
}

Result<void> write_application_list(const fs::path& path) {
  VKT_TRY_ASSIGN(auto file, platform::OutputFile::create(path));
  VKT_TRY(file.write(report_header("Installed Applications List")));
  for (const auto key_path : uninstall_keys) VKT_TRY(file.write(application_blocks(key_path)));
  return {};
}

// A report of one command's output: header, the output, one more line feed.
Result<void> write_command_report(const fs::path& path, std::string_view title, std::string_view text) {
  VKT_TRY_ASSIGN(auto file, platform::OutputFile::create(path));
  VKT_TRY(file.write(report_header(title)));
  VKT_TRY(file.write(text));
  return file.write("\n");
}

}  // namespace

// A command whose standard output becomes a report file: the services list and the system
// information.
struct SystemInfoCollector::CommandReport {
  SystemCommand command;
  std::string_view failure_prefix;  // of the logged and returned failures
  std::string_view not_started;     // the whole failure when the program cannot be started
  std::string_view failed;          // recorded when it exits with a non-zero code
  std::string_view title;
};

namespace {

constexpr SystemInfoCollector::CommandReport services_report{
    SystemCommand::services, "Failed to collect services info: ",
    "Failed to collect services info: Failed to collect services information", "Failed to collect services information",
    "Windows Services List"};
constexpr SystemInfoCollector::CommandReport systeminfo_report{
    SystemCommand::systeminfo, "Failed to collect system info: ",
    "Failed to run systeminfo: Failed to run systeminfo command", "Failed to collect system information",
    "System Information"};

}  // namespace

SystemInfoCollector::SystemInfoCollector(std::shared_ptr<const SystemServices> services)
    : services_(std::move(services)) {}

void SystemInfoCollector::prepare(const fs::path& output) {
  commands_ = std::make_unique<SystemCommands>(services_, output);
  commands_->start_all();
}

// The steps in their order: what each shows and logs, the report it makes, and how.
const std::array<SystemInfoCollector::Step, 5> SystemInfoCollector::steps{{
    {TextKey::installed_apps_step, 0.0f, "Collecting installed applications information...",
     L"AppList.txt", &SystemInfoCollector::collect_installed_apps},
    {TextKey::services_step, 0.2f, "Collecting Windows services information...", L"ServiceList.txt",
     &SystemInfoCollector::collect_services},
    {TextKey::dxdiag_step, 0.4f, "Collecting DxDiag information...", SystemCommands::dxdiag_report_name,
     &SystemInfoCollector::collect_dxdiag},
    {TextKey::systeminfo_step, 0.6f, "Collecting system information...", L"SystemInfo.txt",
     &SystemInfoCollector::collect_system_information},
    {TextKey::network_step, 0.8f, "Collecting network information...", L"NetworkInfo.txt",
     &SystemInfoCollector::collect_network},
}};

Result<void> SystemInfoCollector::collect(const fs::path& output, const ProgressSender& progress) {
  // Programs started ahead for this folder are taken; any others run at their step.
  if (!commands_ || commands_->output() != output) commands_ = std::make_unique<SystemCommands>(services_, output);
  // Whatever has not been taken when the collector stops is ended with it.
  const std::unique_ptr<SystemCommands> commands = std::move(commands_);
  commands->stop_waiting_when([&progress] { return progress.check_open(); });

  // A step that goes wrong is logged and recorded; the next one runs regardless. One that ended
  // because nobody waits for the collection any more ends the collector.
  for (const auto& step : steps) {
    VKT_TRY(progress.send(step.progress_key, step.fraction));
    log_info(step.console_text);
    if (auto done = (this->*step.run)(output / step.report_file, *commands); !done) {
      VKT_TRY(progress.check_open());
      log_warning(done.error().text);
      record(done.error().text);
    }
  }
  return {};
}

Result<void> SystemInfoCollector::collect_installed_apps(const fs::path& report, SystemCommands&) {
  VKT_TRY(write_application_list(report), "Failed to collect installed apps: ");
  return {};
}

Result<void> SystemInfoCollector::collect_services(const fs::path& report, SystemCommands& commands) {
  return collect_command_report(services_report, report, commands);
}

Result<void> SystemInfoCollector::collect_system_information(const fs::path& report, SystemCommands& commands) {
  return collect_command_report(systeminfo_report, report, commands);
}

// A failed run is logged with its error and recorded; the step goes on. What it wrote before it
// failed is kept, followed by the error (Get-Service fails on a single service it may not
// query, after listing all the others).
Result<void> SystemInfoCollector::collect_command_report(const CommandReport& command_report, const fs::path& report,
                                                         SystemCommands& commands) {
  const auto ran = commands.take(command_report.command).ran;
  if (!ran) return fail(std::string(command_report.not_started));
  std::string text = platform::decode_console_output(ran->out);
  if (ran->exit_code != 0 || ran->timed_out) {
    const std::string error = commands.error_text(command_report.command, *ran);
    log_warning(std::string(command_report.failure_prefix) + error);
    record(std::string(command_report.failed));
    if (text.empty()) return {};
    text += "\n\nErrors:\n" + error;
  }
  VKT_TRY(write_command_report(report, command_report.title, text), command_report.failure_prefix);
  return {};
}

// dxdiag writes its report itself.
Result<void> SystemInfoCollector::collect_dxdiag(const fs::path& report, SystemCommands& commands) {
  const auto [ran, report_found] = commands.take(SystemCommand::dxdiag);
  if (!ran) return fail("Failed to run dxdiag: Failed to run dxdiag command");
  if (ran->timed_out) return fail("Failed to run dxdiag: " + commands.error_text(SystemCommand::dxdiag, *ran));
  if (report_found) {
    log_info("DxDiag file generated: " + platform::quoted(report));
  } else {
    log_warning("DxDiag output file not found");
    record("DxDiag output file not generated");
  }
  return {};
}

// Written before the first command and then section by section, so a command that never ends
// leaves the header and the sections before it. A command that fails in any way only shows it
// in the file.
Result<void> SystemInfoCollector::collect_network(const fs::path& report, SystemCommands& commands) {
  constexpr std::string_view failure_prefix = "Failed to collect network info: ";
  VKT_TRY_ASSIGN(auto file, platform::OutputFile::create(report), failure_prefix);
  VKT_TRY(file.write(report_header("Network Information", '=')), failure_prefix);
  for (const auto& [command, title] : network_sections) {
    std::string text;
    text.append("\n").append(title).append("\n").append(40, '-').append("\n");
    if (const auto ran = commands.take(command).ran; !ran)
      text += "Failed to run " + std::string(SystemCommands::text(command)) + ": " + ran.error().text + "\n";
    else if (ran->exit_code != 0 || ran->timed_out)
      text += "Error: " + commands.error_text(command, *ran) + "\n";
    else
      text += platform::decode_console_output(ran->out) + "\n";
    VKT_TRY(file.write(text), failure_prefix);
  }
  return {};
}

}  // namespace vkt
