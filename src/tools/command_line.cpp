/*
 * Turns the command line into one `Command`: a request for help, one for the version, or the
 * filled `CollectOptions`. `parse_command_line` does not look whether the output folder exists;
 * `check_output_folder` is the separate step that does, so an accepted `--output` may still name a
 * missing folder. Errors come back as short texts, which `usage_error_text` frames for printing.
 */
#include "tools/command_line.h"

#include <optional>

#include "collector/manifest.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "seal/age_keys.h"

namespace vkt {
namespace {

using namespace std::string_view_literals;

Result<Command> usage_error(std::string text) { return fail(std::move(text)); }

// The quotes make even an empty argument visible, as ''.
std::string quoted_argument(std::wstring_view argument) {
  std::string text = platform::to_utf8(argument);
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

}  // namespace

// Expects the arguments without the program's name, which would be refused as an unexpected
// argument. Reading goes from left to right and stops at the first argument that settles the
// result: `--help --bogus` gives the help, `--bogus --help` an error.
Result<Command> parse_command_line(std::span<const std::wstring> arguments) {
  CollectOptions options;
  bool json = false, quiet = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring_view argument = arguments[i];
    // The value of an option given as "NAME VALUE" or "NAME=VALUE" (empty when missing); none
    // when the argument is another option.
    const auto value_of = [&](std::wstring_view name) -> std::optional<std::wstring_view> {
      // Moving `i` on consumes the value, so the loop does not read it again as an option. The
      // next argument is taken whatever it looks like: `--output --json` asks for a folder named
      // "--json".
      if (argument == name) return i + 1 < arguments.size() ? arguments[++i] : std::wstring_view();
      // The equals sign must stand right behind the name, so `--outputs=x` does not pass for
      // `--output`; `--output=` gives an empty value, which is refused below.
      if (argument.starts_with(name) && argument.substr(name.size()).starts_with(L'='))
        return argument.substr(name.size() + 1);
      return std::nullopt;
    };
    if (argument == L"--help" || argument == L"-h" || argument == L"/?") return ShowHelp{};
    if (argument == L"--version") return ShowVersion{};
    if (argument == L"--json") {
      json = true;
    } else if (argument == L"--quiet") {
      quiet = true;
    } else if (const auto folder = value_of(L"--output")) {
      if (folder->empty()) return usage_error("option '--output' needs a folder");
      if (options.output_folder) return usage_error("option '--output' given more than once");
      options.output_folder = std::filesystem::path(*folder);
    } else if (const auto key_text = value_of(L"--recipient")) {
      if (key_text->empty()) return usage_error("option '--recipient' needs an age public key");
      const std::string key = platform::to_utf8(*key_text);
      if (auto recipient = seal::parse_recipient(key); !recipient)
        return usage_error("option '--recipient': " + recipient.error().text);
      // Parsing serves only as the check; the key is kept as text.
      options.recipients.push_back(key);
    } else if (const auto level = value_of(L"--privacy")) {
      const auto parsed = parse_privacy_level(platform::to_utf8(*level));
      if (!parsed) return usage_error("option '--privacy' needs 'standard' or 'off'");
      if (options.privacy) return usage_error("option '--privacy' given more than once");
      options.privacy = parsed;
    } else if (const auto word = value_of(L"--mask-word")) {
      if (word->empty()) return usage_error("option '--mask-word' needs a word");
      options.mask_words.push_back(platform::to_utf8(*word));
    } else if (argument.starts_with(L"-") || argument.starts_with(L"/")) {
      // Must stay behind the known options, or it would refuse them too. A path such as `/data`
      // given without an option also ends here.
      return usage_error("unknown option " + quoted_argument(argument));
    } else {
      return usage_error("unexpected argument " + quoted_argument(argument));
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (json && quiet) return usage_error("options '--json' and '--quiet' cannot be used together");
  options.mode = json ? OutputMode::json : quiet ? OutputMode::quiet : OutputMode::lines;
  return options;
}

Result<std::filesystem::path> check_output_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code form reports a failure without throwing. A relative path is resolved against
  // the current directory now, so the result keeps naming the same folder if that directory
  // changes later.
  const auto absolute = std::filesystem::absolute(folder, error);
  if (error) return fail("--output: not a usable path: " + platform::path_text(folder));
  // Asked before the directory test, so that a missing folder and a file in its place get
  // different messages.
  if (!platform::exists(absolute)) return fail("--output: folder not found: " + platform::path_text(absolute));
  if (!platform::is_directory(absolute)) return fail("--output: not a folder: " + platform::path_text(absolute));
  return absolute;
}

std::string version_text() { return "vkt-collect " + program_version() + "\n"; }

// The parser does not read this text, so a new option or a changed rule there needs its line here
// as well.
std::string usage_text() {
  return "Usage: vkt-collect [options]\n"
         "\n"
         "Runs the whole VKTTools collection without a window: stops Kelvorne and ORVYN, gathers\n"
         "the diagnostics of this machine, the applications and the maker's devices into one\n"
         "password-protected archive, and clears the applications' cache folders. Each progress\n"
         "event is printed when the text it shows changes; a run ends with the archive's path,\n"
         "size, entries, issues and SHA-256, or with the error.\n"
         "\n"
         "Options:\n"
         "  --output DIR   write the archive into the folder DIR (it must exist) instead of the\n"
         "                 desktop; earlier archives are looked for there too\n"
         "  --recipient KEY  seal the package for the age public key KEY (age1...) instead of\n"
         "                 the support staff's keys this program was built with, as a .zip.age\n"
         "                 file; may be given more than once\n"
         "  --privacy LEVEL  'standard' (the default) masks personal data in the package: names,\n"
         "                 addresses, serial numbers; the originals are kept in a map in your\n"
         "                 local application data, never in the package. 'off' packs it as it\n"
         "                 is, unless the machine's policy asks for masking\n"
         "  --mask-word WORD  mask WORD too, wherever it appears; may be given more than once\n"
         "  --json         print each event as one JSON object per line, then a last object\n"
         "                 {\"event\":\"done\",\"archive\":...,\"sha256\":...} or\n"
         "                 {\"event\":\"error\",\"message\":...}; every event is printed, and\n"
         "                 the INFO/WARNING log lines go to standard error\n"
         "  --quiet        print only the last line: the archive's path or the error\n"
         "  --version      print the program version and exit\n"
         "  -h, --help, /? print this help and exit\n"
         "\n"
         "Exit codes:\n"
         "  0  the archive was made\n"
         "  1  the collection failed\n"
         "  2  usage error (unknown option, missing value, unusable --output folder, a --recipient\n"
         "     that is no age public key, --privacy off where the machine's policy asks for\n"
         "     masking); nothing is collected\n";
}

std::string usage_error_text(const Error& error) {
  return "vkt-collect: " + error.text + "\nTry 'vkt-collect --help' for more information.\n";
}

}  // namespace vkt
