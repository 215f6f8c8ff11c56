/*
 * Parses the arguments of vkt-inspect and runs one inspection per archive. Parsing gives a
 * request, or a wish for help or the version, which is printed and ends the run. The password, the
 * identity files and the extraction folder are looked at before the first archive, so a bad one
 * ends the run as a usage error with nothing inspected. From then on trouble belongs to its
 * archive: it goes into that summary and the exit code, and the next archive still gets its turn.
 */
#include "inspect/inspect_command.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "inspect/archive_summary.h"
#include "inspect/entry_paths.h"
#include "inspect/inspection.h"
#include "inspect/summary_output.h"
#include "inspect/text_lines.h"

#ifndef VKT_VERSION
#error "VKT_VERSION is the project's version, given by the build"
#endif

namespace vkt::inspect {
namespace {

namespace fs = std::filesystem;

// With several archives each one goes into a folder of its own, named after it: its name
// without ".zip" (or ".zip.age"), or its whole name where that would be no folder name of its own below DIR
// ("...zip" would give ".."). A name that gives neither is refused.
Result<fs::path> extraction_folder(const InspectRequest& request, const fs::path& archive) {
  // The caller must have made sure that extract_to is set.
  const fs::path& folder = *request.extract_to;
  if (request.archives.size() == 1) return folder;
  const std::string name = utf8_from_path(archive.filename());
  const std::string lower = ascii_lower(name);
  // The suffix is matched in lower case but cut from the name as given, so "Case7.ZIP" gives
  // "Case7".
  const size_t suffix = lower.ends_with(".zip.age") ? 8 : lower.ends_with(".zip") ? 4 : 0;
  const std::string stem = name.substr(0, name.size() - suffix);
  // The shortened name is tried first. For ".zip" it is empty and refused, so the whole name is
  // tried; for "con.zip" both are device names, and the archive gets an error instead of a folder.
  for (const auto& candidate : {stem, name}) {
    const auto relative = entry_path(candidate);
    // entry_path() also accepts names of several components and a trailing '/', so a slash is
    // ruled out here to keep the folder a single component.
    if (!relative || candidate.find('/') != std::string::npos) continue;
    fs::path joined = folder / *relative;
    if (joined.parent_path() == folder && joined.filename() == *relative) return joined;
  }
  return fail("the archive's name " + name + " gives no folder name below " + utf8_from_path(folder));
}

}  // namespace

Result<InspectCommand> parse_inspect_command(std::span<const std::string> arguments) {
  InspectRequest request;
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "/?" has no leading '-', so it must be caught before the next test, which would take it for
    // an archive. Help ends the parse at once: later arguments are not looked at, but an error in
    // an earlier one has already been returned.
    if (!options_end && (argument == "--help" || argument == "-h" || argument == "/?")) return InspectHelp{};
    // A lone "-" and an empty argument count as archive paths too, as does everything after "--",
    // whatever it starts with.
    if (options_end || argument.empty() || argument.front() != '-' || argument == "-") {
      request.archives.push_back(path_from_utf8(argument));
      continue;
    }
    if (argument == "--") {
      options_end = true;
    } else if (argument == "--version") {
      return InspectVersion{};
    } else if (argument == "--json") {
      request.json = true;
    } else if (argument == "--identity") {
      if (i + 1 == arguments.size()) return fail(argument + " needs a value");
      // The next argument is taken as the value whatever it looks like: "--identity --json" names
      // a file "--json". The test above keeps the index in range.
      request.identity_files.push_back(path_from_utf8(arguments[++i]));
    } else if (argument == "--password-file" || argument == "--extract") {
      if (i + 1 == arguments.size()) return fail(argument + " needs a value");
      // Both options are held in the same way, so one reference serves either. A second value is
      // refused rather than replacing the first, whereas --identity collects its files.
      auto& value = argument == "--extract" ? request.extract_to : request.password_file;
      if (value) return fail(argument + " is given twice");
      value = path_from_utf8(arguments[++i]);
    } else {
      return fail("unknown option " + argument);
    }
  }
  if (request.archives.empty()) return fail("no archive given");
  return request;
}

namespace {

// The whole of a small file the program is given: a password or keys.
Result<std::string> read_given_file(std::string_view what, const fs::path& file) {
  // Binary mode hands over the bytes as they stand, so a "\r\n" arrives as two characters on every
  // system.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(std::string(what) + " " + utf8_from_path(file) + " cannot be read");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(std::string(what) + " " + utf8_from_path(file) + " cannot be read");
  return text;
}

}  // namespace

Result<std::vector<seal::Identity>> read_identity_file(const fs::path& file) {
  VKT_TRY_ASSIGN(const std::string text, read_given_file("the identity file", file));
  VKT_TRY_ASSIGN(auto identities, seal::parse_identity_file(text), "the identity file " + utf8_from_path(file) + ": ");
  return identities;
}

Result<std::string> read_password_file(const fs::path& file) {
  // Only line ends are dropped. Spaces belong to the password: "secret \r\n" gives "secret ".
  VKT_TRY_ASSIGN(std::string password, read_given_file("the password file", file));
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  // A file holding nothing but line ends counts as empty too.
  if (password.empty()) return fail("the password file " + utf8_from_path(file) + " is empty");
  return password;
}

// The options and exit codes listed here restate parse_inspect_command() and InspectExit by hand,
// so a change to either needs one here.
std::string inspect_usage_text() {
  return "Usage: vkt-inspect ARCHIVE... [--password-file FILE] [--identity FILE]... [--json] [--extract DIR]\n"
         "       vkt-inspect --help | -h | /?\n"
         "       vkt-inspect --version\n"
         "\n"
         "Reads each VKTTools collection archive whole: decrypts and inflates every entry, checks\n"
         "its CRC-32 and size, checks the entries against manifest.json, and prints a summary:\n"
         "the program that made it and when, Windows and the computer, the targets, the maker's\n"
         "device, failed steps and commands, the issues, the event logs and the last error and\n"
         "warning lines of each service log.\n"
         "\n"
         "Options:\n"
         "  --password-file FILE  the archive password from FILE (its line end dropped), for\n"
         "                        archives of another build; by default this build's password\n"
         "  --identity FILE       the support staff's age secret key(s) (AGE-SECRET-KEY-1... lines,\n"
         "                        as age-keygen writes them) that open sealed packages (.zip.age);\n"
         "                        may be given more than once\n"
         "  --json                one JSON object per archive, on one line each\n"
         "  --extract DIR         also write the entries into DIR (into DIR/<archive name> with\n"
         "                        several archives); an archive with an entry name that leads out\n"
         "                        of DIR is refused whole\n"
         "  --                    everything after it is an archive\n"
         "\n"
         "Exit codes: 0 every archive read whole and consistent; 1 an archive is damaged,\n"
         "truncated, has another password, is sealed for a key not given or disagrees with its\n"
         "manifest (the summary names what); 2 a usage error.\n";
}

int run_inspect(std::span<const std::string> arguments, std::string_view default_password,
                const InspectStreams& streams) {
  // Serves bad arguments as well as unreadable password or identity files and an unsuitable
  // extraction folder: the message goes to the error stream and the caller returns the exit code
  // it gives.
  const auto usage_error = [&](const Error& error) {
    streams.err("vkt-inspect: " + error.text + "\nTry 'vkt-inspect --help'.\n");
    return inspect_usage_error;
  };
  const auto command = parse_inspect_command(arguments);
  if (!command) return usage_error(command.error());
  if (std::holds_alternative<InspectHelp>(*command)) {
    streams.out(inspect_usage_text());
    return inspect_consistent;
  }
  if (std::holds_alternative<InspectVersion>(*command)) {
    streams.out("vkt-inspect " VKT_VERSION "\n");
    return inspect_consistent;
  }
  const auto& request = std::get<InspectRequest>(*command);

  // One set of options serves all archives. The default password holds unless a password file
  // replaces it, and extract_to is filled in per archive in the loop below.
  InspectOptions options{std::string(default_password), std::nullopt, {}};
  if (request.password_file) {
    auto password = read_password_file(*request.password_file);
    if (!password) return usage_error(password.error());
    options.password = std::move(*password);
  }
  for (const auto& file : request.identity_files) {
    auto identities = read_identity_file(file);
    if (!identities) return usage_error(identities.error());
    // The keys of all identity files end up in one list, which is offered to each archive.
    std::ranges::move(*identities, std::back_inserter(options.identities));
  }
  if (request.extract_to) {
    // With an error code these calls do not throw. A path that does not exist passes, since
    // Extraction::begin() makes the folder, and so does one whose state cannot be read, which is
    // left to fail there.
    std::error_code error;
    if (fs::exists(*request.extract_to, error) && !fs::is_directory(*request.extract_to, error))
      return usage_error(Error{"--extract " + utf8_from_path(*request.extract_to) + " is not a folder"});
  }

  int exit_code = inspect_consistent;
  for (size_t i = 0; i < request.archives.size(); ++i) {
    const auto& archive = request.archives[i];
    std::optional<Error> unusable_folder;
    if (request.extract_to) {
      auto folder = extraction_folder(request, archive);
      // The options are reused, so extract_to has to be set or cleared in each round. Without the
      // reset, an archive with no usable folder would be extracted into the folder of the one
      // before it.
      if (folder) options.extract_to = std::move(*folder);
      else options.extract_to.reset(), unusable_folder = folder.error();
    }
    // An archive without a usable folder is still read and checked in full. Its missing extraction
    // is added as a problem afterwards, so it shows in the summary.
    Inspection inspection = inspect_archive(archive, options);
    if (unusable_folder) inspection.problems.push_back("nothing was extracted: " + unusable_folder->text);
    const ArchiveSummary summary = summarize(inspection);
    // The code is only ever raised, so a good archive later in the list does not hide an earlier
    // bad one.
    if (!summary.problems.empty() || !summary.unsupported.empty()) exit_code = inspect_problems;
    // JSON gets one line end per object. In text form a line end goes before each summary but the
    // first, to set them apart.
    if (request.json) streams.out(summary_json(summary) + "\n");
    else streams.out(std::string(i ? "\n" : "").append(summary_text(summary)));
  }
  return exit_code;
}

}  // namespace vkt::inspect
