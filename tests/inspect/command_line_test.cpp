/*
 * Checks how a list of arguments becomes a request, a help or version answer or an error, and how
 * a password comes out of a file. The parser gets the arguments without a program name and returns
 * a variant inside a result, so a case looks either at the alternative held or at the error text.
 * The password cases write, read and at last remove one file in the temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "inspect/entry_paths.h"
#include "inspect/inspect_command.h"

namespace vkt::inspect {
namespace {

TEST(InspectCommandLine, OptionsGoAnywhereAmongTheArchives) {
  // "--" ends the options, so "--c.zip" after it is an archive, while "out dir" and "pw.txt" are
  // taken as values by the options before them.
  const std::vector<std::string> arguments{"a.zip", "--json", "b.zip", "--extract", "out dir",
                                           "--password-file", "pw.txt", "--", "--c.zip"};
  const auto command = parse_inspect_command(arguments);
  ASSERT_TRUE(command) << command.error().text;
  const auto& request = std::get<InspectRequest>(*command);
  EXPECT_EQ(request.archives, (std::vector<std::filesystem::path>{"a.zip", "b.zip", "--c.zip"}));
  EXPECT_TRUE(request.json);
  EXPECT_EQ(request.extract_to, std::filesystem::path("out dir"));
  EXPECT_EQ(request.password_file, std::filesystem::path("pw.txt"));
}

TEST(InspectCommandLine, HelpVersionAndUsageErrors) {
  EXPECT_TRUE(std::holds_alternative<InspectHelp>(*parse_inspect_command(std::vector<std::string>{"a.zip", "-h"})));
  EXPECT_TRUE(std::holds_alternative<InspectHelp>(*parse_inspect_command(std::vector<std::string>{"/?"})));
  EXPECT_TRUE(std::holds_alternative<InspectVersion>(*parse_inspect_command(std::vector<std::string>{"--version"})));
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "no archive given"},
      {{"--json"}, "no archive given"},
      {{"a.zip", "--password-file"}, "--password-file needs a value"},
      {{"a.zip", "--extract"}, "--extract needs a value"},
      {{"a.zip", "--extract", "x", "--extract", "y"}, "--extract is given twice"},
      {{"a.zip", "--jsn"}, "unknown option --jsn"},
  };
  for (const auto& c : cases) {
    const auto command = parse_inspect_command(c.arguments);
    ASSERT_FALSE(command) << c.error;
    // The whole message is compared, so rewording an error means changing its case too.
    EXPECT_EQ(command.error().text, c.error);
  }
}

TEST(InspectCommandLine, PasswordFileLosesOnlyItsLineEnds) {
  const auto file = std::filesystem::temp_directory_path() / "vkt_inspect_password_test.txt";
  const struct {
    std::string content, password;
  } cases[] = {{"secret", "secret"}, {"secret\n", "secret"}, {"secret\r\n", "secret"}, {" pass word \n\n", " pass word "}};
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of the statement, so the content is on disk before it
    // is read. Binary mode keeps "\n" from becoming "\r\n" on Windows.
    std::ofstream(file, std::ios::binary) << c.content;
    const auto password = read_password_file(file);
    ASSERT_TRUE(password) << c.content;
    EXPECT_EQ(*password, c.password);
  }
  // Nothing is left once the line ends are gone, and an empty password is refused.
  std::ofstream(file, std::ios::binary) << "\r\n";
  EXPECT_FALSE(read_password_file(file));
  std::filesystem::remove(file);
  EXPECT_FALSE(read_password_file(file));
}

}  // namespace
}  // namespace vkt::inspect
