#pragma once
// The six Windows programs behind the system reports. They depend neither on each other nor on
// anything collected, so a run starts them all at once as soon as its output folder exists;
// each report step then takes its program's result. Programs nobody started ahead run when
// their step asks for them, one after another.
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

#include "collector/system_services.h"
#include "platform/background_process.h"
#include "platform/process.h"

namespace vkt {

enum class SystemCommand { services, dxdiag, systeminfo, ipconfig, netstat, arp };

// What one program gave. For dxdiag also whether its report was there once complete.
struct CommandOutcome {
  Result<platform::ProcessOutput> ran;
  bool report_found = false;
};

class SystemCommands {
 public:
  SystemCommands(std::shared_ptr<const SystemServices> services, std::filesystem::path output);
  SystemCommands(const SystemCommands&) = delete;
  SystemCommands& operator=(const SystemCommands&) = delete;
  // Programs started and never taken are ended.
  ~SystemCommands();

  // Starts every program that has not started yet.
  void start_all();
  // Waits for the program's result; a program not started yet runs now. Once per program.
  CommandOutcome take(SystemCommand command);
  // From now on a take also asks `keep_going` while it waits, and its failure is the result: a
  // stopped run does not wait out dxdiag (the window gives it three seconds to end).
  void stop_waiting_when(platform::BackgroundProcess::Check keep_going) { keep_going_ = std::move(keep_going); }

  const std::filesystem::path& output() const { return output_; }
  // The command as one text: the program's name and its arguments.
  static std::string_view text(SystemCommand command);
  // What an ended program failed with: its standard error, or that its time was up.
  std::string error_text(SystemCommand command, const platform::ProcessOutput& ran) const;
  // Where dxdiag writes its report.
  static constexpr const wchar_t* dxdiag_report_name = L"dxdiag_output.txt";
  std::filesystem::path dxdiag_report() const { return output_ / dxdiag_report_name; }

 private:
  static constexpr size_t count = 6;
  std::unique_ptr<platform::BackgroundProcess> start(SystemCommand command);
  std::chrono::seconds limit_of(SystemCommand command) const;
  // dxdiag may go on writing its report after it has ended.
  bool await_dxdiag_report(const Result<platform::ProcessOutput>& ran) const;

  std::shared_ptr<const SystemServices> services_;
  std::filesystem::path output_;
  // Written by dxdiag's collecting thread before its result can be taken.
  bool dxdiag_report_found_ = false;
  platform::BackgroundProcess::Check keep_going_;
  std::atomic<bool> given_up_ = false;  // set when these commands go, read on the collecting threads
  // Last, so that the collecting threads end before anything they use goes.
  std::array<std::unique_ptr<platform::BackgroundProcess>, count> started_;
};

}  // namespace vkt
