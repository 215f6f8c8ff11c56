#pragma once
// vkt-collect's command line: the options, their checks and the usage text. Unknown options,
// missing values and stray arguments are usage errors, never ignored.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "collector/privacy_policy.h"
#include "platform/error.h"

namespace vkt {

// What the process exit code tells a script: 0 also for --help and --version.
enum ExitCode : int { exit_success = 0, exit_collection_failed = 1, exit_usage_error = 2 };

enum class OutputMode {
  lines,  // "[fraction] text" per event, then the archive path or the error
  json,   // one JSON object per event, then one "done" or "error" object
  quiet,  // only the archive path or the error
};

struct CollectOptions {
  OutputMode mode = OutputMode::lines;
  std::optional<std::filesystem::path> output_folder;  // as given, not yet checked
  std::vector<std::string> recipients;                 // --recipient: checked age public keys
  std::optional<PrivacyLevel> privacy;                 // --privacy
  std::vector<std::string> mask_words;                 // --mask-word, UTF-8
};
struct ShowHelp {};
struct ShowVersion {};
using Command = std::variant<CollectOptions, ShowHelp, ShowVersion>;

// The arguments after the program name, read left to right; --help and --version act at once.
// A usage error's text names the offending argument.
Result<Command> parse_command_line(std::span<const std::wstring> arguments);

// The folder given with --output, made absolute; an error when it is missing or no folder.
Result<std::filesystem::path> check_output_folder(const std::filesystem::path& folder);

std::string usage_text();
std::string version_text();
// A usage error as the program prints it on standard error.
std::string usage_error_text(const Error& error);

}  // namespace vkt
