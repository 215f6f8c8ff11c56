// vkt-collect's options: what each argument list means, and every usage error.
#include <gtest/gtest.h>

#include <vector>

#include "platform/files.h"
#include "platform/utf.h"
#include "support/test_support.h"
#include "tools/command_line.h"

namespace vkt {
namespace {

// Flattens a parse result to one string, so that a table row can state the whole expected meaning
// and a mismatch prints readably.
std::string describe(const Result<Command>& command) {
  if (!command) return "error: " + command.error().text;
  if (std::holds_alternative<ShowHelp>(*command)) return "help";
  if (std::holds_alternative<ShowVersion>(*command)) return "version";
  // std::get throws if the command holds another alternative, so help and version have to be
  // handled before this.
  const auto& options = std::get<CollectOptions>(*command);
  const char* modes[] = {"lines", "json", "quiet"};
  std::string text = std::string("collect ") + modes[static_cast<int>(options.mode)];
  if (options.output_folder) text += " into " + platform::path_text(*options.output_folder);
  // Eight characters, such as "age1unnx", are enough to tell the two test keys apart and to show
  // that their order is kept.
  for (const auto& key : options.recipients) text += " sealed for " + key.substr(0, 8);
  return text;
}

TEST(CommandLine, ArgumentsAndWhatTheyMean) {
  constexpr std::wstring_view key = L"age1unnxe2drnaylqg7d6xun24nr5h6txhy0pp970ccv23pyscyy95js4fqp9l";
  const std::wstring other_key = L"age1fuzahwdgmhzqtdvdwyyuvdxfd5ylhzuvv997sn9jgwuagnyr2f8sg0xfle";
  // Arguments are read from the left and the first decisive one wins: "--help" before "--bogus"
  // gives help, the other way round gives the error. Both spellings of a value, "--output X" and
  // "--output=X", have rows, and an empty value counts as a missing one. A second "--output" is
  // refused while a second "--recipient" adds a key. In the checksum row, replace(10, 1, L"q")
  // turns the "d" after "age1unnxe2" into "q"; it acts on a temporary copy, so the key in the
  // other rows stays whole.
  const std::pair<std::vector<std::wstring>, std::string> cases[] = {
      {{}, "collect lines"},
      {{L"--json"}, "collect json"},
      {{L"--quiet"}, "collect quiet"},
      {{L"--output", L"D:\\out"}, "collect lines into D:\\out"},
      {{L"--output=D:\\日志"}, "collect lines into D:\\日志"},
      {{L"--json", L"--output", L"x y"}, "collect json into x y"},
      {{L"--output", L"--json"}, "collect lines into --json"},  // a value is taken as it is
      {{L"--help"}, "help"},
      {{L"-h"}, "help"},
      {{L"/?"}, "help"},
      {{L"--json", L"--help", L"--bogus"}, "help"},  // acts at once, as read from the left
      {{L"--version"}, "version"},
      {{L"--bogus"}, "error: unknown option '--bogus'"},
      {{L"-q"}, "error: unknown option '-q'"},
      {{L"/output"}, "error: unknown option '/output'"},
      {{L"--json", L"--Json"}, "error: unknown option '--Json'"},
      {{L"--output"}, "error: option '--output' needs a folder"},
      {{L"--output="}, "error: option '--output' needs a folder"},
      {{L"--output", L"a", L"--output", L"b"}, "error: option '--output' given more than once"},
      {{L"collect"}, "error: unexpected argument 'collect'"},
      {{L"--json", L"--quiet"}, "error: options '--json' and '--quiet' cannot be used together"},
      {{L"--bogus", L"--help"}, "error: unknown option '--bogus'"},
      {{L"--recipient", std::wstring(key)}, "collect lines sealed for age1unnx"},
      {{L"--json", L"--recipient=" + std::wstring(key), L"--recipient", other_key},
       "collect json sealed for age1unnx sealed for age1fuza"},
      {{L"--recipient"}, "error: option '--recipient' needs an age public key"},
      {{L"--recipient="}, "error: option '--recipient' needs an age public key"},
      // A changed character breaks the Bech32 checksum; upper case is not how age-keygen prints it.
      {{L"--recipient", std::wstring(key).replace(10, 1, L"q")},
       "error: option '--recipient': \"age1unnxe2qrnaylqg7d6xun24nr5h6txhy0pp970ccv23pyscyy95js4fqp9l\" is no age "
       "public key (age1…)"},
      {{L"--recipient", L"AGE1UNNXE2DRNAYLQG7D6XUN24NR5H6TXHY0PP970CCV23PYSCYY95JS4FQP9L"},
       "error: option '--recipient': \"AGE1UNNXE2DRNAYLQG7D6XUN24NR5H6TXHY0PP970CCV23PYSCYY95JS4FQP9L\" is no age "
       "public key (age1…)"},
      // A secret key given by mistake is never echoed.
      {{L"--recipient", L"AGE-SECRET-KEY-14AT96D79VNEJVJ20VX4LEPR2GLV9CLX5NXGJHMS03939RV9RKUWSE2CL73"},
       "error: option '--recipient': a secret key is no age public key; give its public key (age1…)"},
  };
  for (const auto& [arguments, meaning] : cases) {
    // The arguments go into the failure message, since several rows expect the same meaning and it
    // alone would not tell which one failed.
    std::string shown;
    for (const auto& a : arguments) shown += platform::to_utf8(a) + " ";
    EXPECT_EQ(describe(parse_command_line(arguments)), meaning) << shown;
  }
}

TEST(CommandLine, OutputFolderMustBeAnExistingFolder) {
  test::TempDir dir;
  // An existing path that is no folder, to be told apart from a path that does not exist.
  test::write_text(dir / L"file.txt", "");
  // Two scripts and a space in the name check that the path passes through unchanged.
  ASSERT_TRUE(platform::create_directories(dir / L"出力 Выход"));

  const auto folder = check_output_folder(dir / L"出力 Выход");
  // The test has to stop here on failure, because the next line reads the value.
  ASSERT_TRUE(folder) << folder.error().text;
  EXPECT_EQ(*folder, dir / L"出力 Выход");

  // The two refusals have different messages, and both name the path, so that the user sees
  // whether to create the folder or correct the argument.
  const auto missing = check_output_folder(dir / L"absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "--output: folder not found: " + platform::path_text(dir / L"absent"));
  const auto file = check_output_folder(dir / L"file.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "--output: not a folder: " + platform::path_text(dir / L"file.txt"));
}

TEST(CommandLine, RelativeOutputFolderIsMadeAbsolute) {
  test::TempDir dir;
  ASSERT_TRUE(platform::create_directories(dir / L"out"));
  // The current folder belongs to the whole process, so it is kept here and put back after the
  // call.
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  // Must run while the temporary folder is current, as "out" is resolved against it.
  const auto folder = check_output_folder(L"out");
  // Restored before the result is asserted: a failed ASSERT returns at once and would leave later
  // tests in the temporary folder, which Windows cannot delete while it is the current one.
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir / L"out");
}

TEST(CommandLine, TextsForHelpVersionAndUsageErrors) {
  const std::string usage = usage_text();
  // Looks for the options and exit codes one by one, which leaves the wording and layout around
  // them free to change.
  for (const char* part : {"Usage: vkt-collect [options]", "--output DIR", "--json", "--quiet", "--version",
                           "-h, --help, /?", "0  the archive was made", "1  the collection failed", "2  usage error"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  // The macro has to expand to a string literal, because it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version_text(), "vkt-collect " VKT_EXPECTED_VERSION "\n");
  EXPECT_EQ(usage_error_text(Error{"unknown option '-x'"}),
            "vkt-collect: unknown option '-x'\nTry 'vkt-collect --help' for more information.\n");
}

}  // namespace
}  // namespace vkt
