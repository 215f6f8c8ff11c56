// vkt-collect: the same collection as the window program, without a window, for support
// scripts and remote sessions. See usage_text() for the options and exit codes.
#include <windows.h>

#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "collector/collection_run.h"
#include "collector/console_log.h"
#include "collector/run_masking.h"
#include "platform/console.h"
#include "platform/redirection_trust.h"
#include "texts/texts.h"
#include "tools/command_line.h"
#include "tools/event_lines.h"
#include "tools/repeated_lines.h"
#include "tools/run_summary.h"

namespace {

using namespace vkt;

LogDestination log_destination(OutputMode mode) {
  switch (mode) {
    case OutputMode::json:
      return LogDestination::standard_error;  // standard output carries only JSON
    case OutputMode::quiet:
      return LogDestination::none;
    case OutputMode::lines:
      break;
  }
  return LogDestination::standard_output;
}

int collect(CollectionRun run, OutputMode mode, const platform::StreamWriter& out) {
  ConsoleLog::process().send_to(log_destination(mode));
  auto [sender, receiver] = make_progress_channel();
  run.program = "vkt-collect.exe";
  // Set on the worker's thread, read after it has been joined.
  std::optional<ArchiveSummary> summary;
  run.archive_written = [&summary](const ArchiveSummary& written) { summary = written; };

  const Language language = choose_language();
  const TextTable texts = build_text_table();
  Result<std::string> outcome = fail("the collection did not finish");
  std::thread worker([&, run = std::move(run), sender = std::move(sender)]() mutable {
    outcome = run_worker(std::move(run), std::move(sender), language, texts);
  });
  // Ends when the worker has let go of its sending end, after its last event. JSON keeps every
  // event; plain lines only those that show something new.
  RepeatedLineFilter repeats;
  while (const auto event = receiver.receive()) {
    const auto line = event_line(*event, mode, texts, language);
    if (line && (mode != OutputMode::lines || repeats.shows(*line))) out.write(*line);
  }
  worker.join();

  out.write(closing_text(outcome, summary, mode));
  return outcome ? exit_success : exit_collection_failed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Before anything opens a path in the user's folders; older systems go without.
  (void)platform::enforce_redirection_trust();
  const platform::StreamWriter out(platform::StandardStream::output);
  const platform::StreamWriter err(platform::StandardStream::error);
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);

  const auto command = parse_command_line(arguments);
  if (!command) {
    err.write(usage_error_text(command.error()));
    return exit_usage_error;
  }
  if (std::holds_alternative<ShowHelp>(*command)) {
    out.write(usage_text());
    return exit_success;
  }
  if (std::holds_alternative<ShowVersion>(*command)) {
    out.write(version_text());
    return exit_success;
  }

  const auto& options = std::get<CollectOptions>(*command);
  CollectionRun run = CollectionRun::create();
  // A console tool asks nobody: without the user at the machine it needs --output.
  run.may_ask_for_folder = false;
  if (options.output_folder) {
    auto folder = check_output_folder(*options.output_folder);
    if (!folder) {
      err.write(usage_error_text(folder.error()));
      return exit_usage_error;
    }
    run.save_folder = std::move(*folder);
  }
  if (!options.recipients.empty()) run.recipients = options.recipients;
  run.privacy = options.privacy;
  run.mask_words = options.mask_words;
  // Less masking than the machine's policy asks for is refused before anything is touched.
  if (auto privacy = choose_run_privacy(*run.services, run.privacy, run.mask_words); !privacy) {
    err.write(usage_error_text(privacy.error()));
    return exit_usage_error;
  }
  return collect(std::move(run), options.mode, out);
}
