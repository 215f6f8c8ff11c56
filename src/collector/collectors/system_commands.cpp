#include "collector/collectors/system_commands.h"

#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Format-Table lays the table out for the host's width, about 120 columns with redirected
// output, cutting long names and dropping columns that do not fit; Out-String at this width
// writes every column whole. Neither a profile script nor a prompt belongs in the report.
constexpr std::string_view services_pipeline =
    "Get-Service | Select-Object Name, Status, StartType, DisplayName | Format-Table -AutoSize"
    " | Out-String -Width 4096";

// In the order of SystemCommand.
constexpr std::array<std::string_view, 6> command_texts{
    "powershell", "dxdiag", "systeminfo", "ipconfig /all", "netstat -an", "arp -a",
};

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(std::move(word));
  return words;
}

size_t index_of(SystemCommand command) { return static_cast<size_t>(command); }

}  // namespace

SystemCommands::SystemCommands(std::shared_ptr<const SystemServices> services, fs::path output)
    : services_(std::move(services)), output_(std::move(output)) {}

// Before the programs are ended: a dxdiag ended because nobody wants its report is not waited for.
SystemCommands::~SystemCommands() { given_up_ = true; }

std::string_view SystemCommands::text(SystemCommand command) { return command_texts[index_of(command)]; }

std::chrono::seconds SystemCommands::limit_of(SystemCommand command) const {
  return command == SystemCommand::dxdiag ? services_->dxdiag_limit : services_->command_limit;
}

std::string SystemCommands::error_text(SystemCommand command, const platform::ProcessOutput& ran) const {
  if (ran.timed_out) return "timed out after " + std::to_string(limit_of(command).count()) + " s";
  return platform::decode_console_output(ran.err);
}

bool SystemCommands::await_dxdiag_report(const Result<platform::ProcessOutput>& ran) const {
  if (!ran || ran->timed_out || given_up_) return false;
  // Waits until no one writes the report any more, at most five seconds; then, as after a fixed
  // wait of that length, what counts is whether it exists.
  constexpr auto limit = 5000ms, slice = 100ms;
  const fs::path report = dxdiag_report();
  for (auto waited = 0ms; waited < limit && !platform::is_complete_file(report); waited += slice)
    services_->sleep(slice);
  return platform::exists(report);
}

std::unique_ptr<platform::BackgroundProcess> SystemCommands::start(SystemCommand command) {
  auto words = split_words(text(command));
  const std::string program = words.front();
  words.erase(words.begin());
  if (command == SystemCommand::services)
    words = {"-NoProfile", "-NonInteractive", "-Command", std::string(services_pipeline)};
  else if (command == SystemCommand::dxdiag)
    words = {"/t", platform::path_text(dxdiag_report())};
  const fs::path path = services_->resolve_program(program);
  // The manifest names dxdiag's report as the archive does, by its name in the staging folder:
  // the full path would carry the user's profile folder.
  auto noted_words = words;
  if (command == SystemCommand::dxdiag) noted_words.back() = platform::path_text(dxdiag_report_name);
  // Noted as soon as the program has ended. dxdiag writes the report itself; its exit code and
  // output say nothing about that.
  platform::BackgroundProcess::Then then = [this, command, path, noted_words,
                                            started = std::chrono::steady_clock::now()](
                                               const Result<platform::ProcessOutput>& ran) {
    note_command(*services_, path, noted_words, ran, started);
    if (command == SystemCommand::dxdiag) dxdiag_report_found_ = await_dxdiag_report(ran);
  };
  return std::make_unique<platform::BackgroundProcess>(path, words, limit_of(command), std::move(then),
                                                       services_->assign_job);
}

void SystemCommands::start_all() {
  for (size_t i = 0; i < count; ++i)
    if (!started_[i]) started_[i] = start(static_cast<SystemCommand>(i));
}

CommandOutcome SystemCommands::take(SystemCommand command) {
  auto& started = started_[index_of(command)];
  if (!started) started = start(command);
  CommandOutcome outcome{started->take(keep_going_)};
  note_job(split_words(text(command)).front(), outcome.ran);
  if (command == SystemCommand::dxdiag) outcome.report_found = dxdiag_report_found_;
  return outcome;
}

}  // namespace vkt
