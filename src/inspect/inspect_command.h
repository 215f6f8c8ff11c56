#pragma once
// vkt-inspect's command line and run, the same on Windows and Linux: the program's entry point
// only hands over the arguments as UTF-8 and the two output streams.
//   vkt-inspect ARCHIVE... [--password-file FILE] [--identity FILE]... [--json] [--extract DIR]
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "seal/age_keys.h"

namespace vkt::inspect {

enum InspectExit : int { inspect_consistent = 0, inspect_problems = 1, inspect_usage_error = 2 };

struct InspectRequest {
  std::vector<std::filesystem::path> archives;
  std::optional<std::filesystem::path> password_file;
  std::vector<std::filesystem::path> identity_files;
  bool json = false;
  std::optional<std::filesystem::path> extract_to;
};
struct InspectHelp {};
struct InspectVersion {};
using InspectCommand = std::variant<InspectRequest, InspectHelp, InspectVersion>;

Result<InspectCommand> parse_inspect_command(std::span<const std::string> arguments);

// The password of a password file: its content without the line end(s) at its end.
Result<std::string> read_password_file(const std::filesystem::path& file);

// The keys of an age identity file, for sealed packages.
Result<std::vector<seal::Identity>> read_identity_file(const std::filesystem::path& file);

std::string inspect_usage_text();

struct InspectStreams {
  std::function<void(std::string_view)> out, err;
};

// Runs the whole program on the arguments after the program's name; returns the exit code.
int run_inspect(std::span<const std::string> arguments, std::string_view default_password,
                const InspectStreams& streams);

}  // namespace vkt::inspect
