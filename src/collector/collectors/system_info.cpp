#include "collector/collectors/system_info.h"

#include <array>
#include <functional>
#include <sstream>
#include <string_view>

#include "collector/collectors/report_header.h"
#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/process.h"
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

constexpr std::string_view services_pipeline =
    "Get-Service | Select-Object Name, Status, StartType, DisplayName | Format-Table -AutoSize";

struct NetworkCommand {
  std::string_view command;
  std::string_view title;
};
constexpr std::array<NetworkCommand, 3> network_commands{{
    {"ipconfig /all", "IP Configuration"},
    {"netstat -an", "Network Connections"},
    {"arp -a", "ARP Table"},
}};

Error with_prefix(std::string_view prefix, const Error& error) { return Error{std::string(prefix) + error.text}; }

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
  auto file = platform::OutputFile::create(path);
  if (!file) return fail(file.error());
  VKT_TRY(file->write(report_header("Installed Applications List")));
  for (const auto key_path : uninstall_keys) {
    VKT_TRY(file->write(application_blocks(key_path)));
  }
  return {};
}

// A report of one command's output: header, the output, one more line feed.
Result<void> write_command_report(const fs::path& path, std::string_view title, std::string_view text) {
  auto file = platform::OutputFile::create(path);
  if (!file) return fail(file.error());
  VKT_TRY(file->write(report_header(title)));
  VKT_TRY(file->write(text));
  return file->write("\n");
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(std::move(word));
  return words;
}

}  // namespace

SystemInfoCollector::SystemInfoCollector(std::shared_ptr<const SystemServices> services)
    : services_(std::move(services)) {}

Result<void> SystemInfoCollector::collect(const fs::path& output, const ProgressSender& progress) {
  const auto run = [&](std::string_view program, const std::vector<std::string>& args) {
    return platform::run_process(services_->resolve_program(program), args);
  };

  const auto installed_apps = [&]() -> Result<void> {
    if (auto written = write_application_list(output / L"AppList.txt"); !written)
      return fail(with_prefix("Failed to collect installed apps: ", written.error()));
    return {};
  };

  // A command whose standard output becomes a report file: the services list and the system
  // information. A non-zero exit is logged with its standard error and recorded; the step goes on.
  struct CommandReport {
    std::string_view program;
    std::vector<std::string> args;
    std::string_view failure_prefix;  // of the logged and returned failures
    std::string_view not_started;     // the whole failure when the program cannot be started
    std::string_view failed;          // recorded when it exits with a non-zero code
    const wchar_t* file;
    std::string_view title;
  };
  const auto command_report = [&](const CommandReport& report) -> Result<void> {
    auto ran = run(report.program, report.args);
    if (!ran) return fail(std::string(report.not_started));
    if (ran->exit_code != 0) {
      log_warning(std::string(report.failure_prefix) + platform::decode_console_output(ran->err));
      record(std::string(report.failed));
      return {};
    }
    auto written = write_command_report(output / report.file, report.title,
                                        platform::decode_console_output(ran->out));
    if (!written) return fail(with_prefix(report.failure_prefix, written.error()));
    return {};
  };

  const auto services = [&] {
    return command_report({"powershell", {"-Command", std::string(services_pipeline)},
                           "Failed to collect services info: ",
                           "Failed to collect services info: Failed to collect services information",
                           "Failed to collect services information", L"ServiceList.txt", "Windows Services List"});
  };

  const auto dxdiag = [&]() -> Result<void> {
    const fs::path report = output / L"dxdiag_output.txt";
    // dxdiag writes the report itself; its exit code and output say nothing about that.
    if (!run("dxdiag", {"/t", platform::path_text(report)}))
      return fail("Failed to run dxdiag: Failed to run dxdiag command");
    // It may go on writing after it has ended.
    services_->sleep(std::chrono::seconds(5));
    if (platform::exists(report)) {
      log_info("DxDiag file generated: " + platform::quoted(report));
    } else {
      log_warning("DxDiag output file not found");
      record("DxDiag output file not generated");
    }
    return {};
  };

  const auto system_information = [&] {
    return command_report({"systeminfo", {}, "Failed to collect system info: ",
                           "Failed to run systeminfo: Failed to run systeminfo command",
                           "Failed to collect system information", L"SystemInfo.txt", "System Information"});
  };

  const auto network = [&]() -> Result<void> {
    auto file = platform::OutputFile::create(output / L"NetworkInfo.txt");
    if (!file) return fail(with_prefix("Failed to collect network info: ", file.error()));
    std::string text = report_header("Network Information", '=');
    for (const auto& [command, title] : network_commands) {
      text.append("\n").append(title).append("\n").append(40, '-').append("\n");
      auto words = split_words(command);
      const std::string program = words.front();
      words.erase(words.begin());
      // A command that fails in any way only shows it in the file.
      if (auto ran = run(program, words); !ran)
        text += "Failed to run " + std::string(command) + ": " + ran.error().text + "\n";
      else if (ran->exit_code != 0)
        text += "Error: " + platform::decode_console_output(ran->err) + "\n";
      else
        text += platform::decode_console_output(ran->out) + "\n";
      // Written section by section, so a command that never ends leaves the sections before it.
      if (auto written = file->write(text); !written)
        return fail(with_prefix("Failed to collect network info: ", written.error()));
      text.clear();
    }
    return {};
  };

  struct Step {
    std::string_view progress_text;
    float fraction;
    std::string_view console_text;
    std::function<Result<void>()> run;
  };
  const std::array<Step, 5> steps{{
      {"Collecting installed applications...", 0.0f, "Collecting installed applications information...",
       installed_apps},
      {"Collecting services information...", 0.2f, "Collecting Windows services information...", services},
      {"Collecting DxDiag information...", 0.4f, "Collecting DxDiag information...", dxdiag},
      {"Collecting system information...", 0.6f, "Collecting system information...", system_information},
      {"Collecting network information...", 0.8f, "Collecting network information...", network},
  }};
  for (const auto& step : steps) {
    VKT_TRY(progress.send(std::string(step.progress_text), step.fraction));
    log_info(step.console_text);
    if (auto done = step.run(); !done) {
      log_warning(done.error().text);
      record(done.error().text);
    }
  }
  return {};
}

}  // namespace vkt
