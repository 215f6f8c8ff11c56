// The process runner: arguments arrive exactly as given, both outputs whole, empty input, the
// exit code, and programs that cannot be started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collector/system_services.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "support/stub_folder.h"

namespace vkt {
namespace {

using platform::run_process;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    std::wstring expected;
  };
  const std::vector<Case> cases{
      {{"/all"}, LR"("C:\p.exe" /all)"},
      {{"-Command", "Get-Service | Format-Table"}, LR"("C:\p.exe" -Command "Get-Service | Format-Table")"},
      {{""}, LR"("C:\p.exe" "")"},
      {{R"(say "hi")"}, LR"("C:\p.exe" "say \"hi\"")"},
      {{R"(C:\with space\)"}, LR"("C:\p.exe" "C:\with space\\")"},
      {{R"(a\\"b)"}, LR"("C:\p.exe" "a\\\\\"b")"},
      {{R"(C:\no\space\)"}, LR"("C:\p.exe" C:\no\space\)"},
      {{"tab\there"}, L"\"C:\\p.exe\" \"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::command_line(L"C:\\p.exe", c.args), c.expected);
}

TEST(RunProcess, ProgramSeesExactlyTheArgumentsGiven) {
  test::StubFolder stubs;
  stubs.add("echo args");  // a blank in the program's own name
  const std::vector<std::string> args{"/t",
                                      R"(C:\Users\a b\dxdiag_output.txt)",
                                      "",
                                      R"(quote " inside)",
                                      R"(trailing\)",
                                      R"(trailing space\ )",
                                      R"(\\server\share\)",
                                      "Get-Service | Select-Object Name, Status",
                                      "Журнал 日志"};
  ASSERT_TRUE(run_process(stubs.program("echo args"), args));
  EXPECT_THAT(stubs.runs("echo args"), ElementsAre(args));
}

TEST(RunProcess, CapturesBothOutputsAsBytesAndTheExitCode) {
  test::StubFolder stubs;
  const std::string out("line 1\r\n\xff\xfe not utf-8 \0 nul\n", 27);
  const std::string err = "Ошибка: доступ запрещён\n";
  stubs.add("tool", test::StubScript().out(out).err(err).exit(3));
  auto ran = run_process(stubs.program("tool"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->out, out);
  EXPECT_EQ(ran->err, err);
  EXPECT_EQ(ran->exit_code, 3u);
}

TEST(RunProcess, ChattyProgramOnBothPipesDoesNotBlock) {
  // Far more than a pipe buffer on standard error before anything on standard output: a runner
  // that read one pipe to its end first would wait for ever.
  test::StubFolder stubs;
  stubs.add("chatty",
            test::StubScript().err(std::string(1024, 'e'), 2048).out(std::string(1024, 'o'), 1024).err("tail"));
  auto ran = run_process(stubs.program("chatty"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->err.size(), 2048u * 1024u + 4u);
  EXPECT_EQ(ran->out, std::string(1 << 20, 'o'));
}

TEST(RunProcess, EndsWithTheProgramEvenWhenAProgramItStartedKeepsThePipes) {
  // dxdiag under Wine starts a desktop process that inherits its pipes and outlives it.
  test::StubFolder stubs;
  stubs.add("lingering", test::StubScript().sleep(3000).out("late").read_stdin());
  stubs.add("starter", test::StubScript().spawn("lingering").out("own output").err("own error").exit(4));
  auto ran = run_process(stubs.program("starter"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->out, "own output");
  EXPECT_EQ(ran->err, "own error");
  EXPECT_EQ(ran->exit_code, 4u);
  // The started program lived on and ends by itself (it marks its end by reading its input).
  auto end_mark = stubs.program("lingering").replace_extension(L".stdin");
  for (int i = 0; i < 600 && !platform::exists(end_mark); ++i) Sleep(50);
  EXPECT_TRUE(platform::exists(end_mark));
}

TEST(RunProcess, StandardInputIsEmpty) {
  test::StubFolder stubs;
  stubs.add("reader", test::StubScript().read_stdin().out("done"));
  auto ran = run_process(stubs.program("reader"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->out, "done");
  EXPECT_EQ(stubs.stdin_bytes("reader"), "");
}

TEST(RunProcess, MissingProgramIsTheOperatingSystemError) {
  test::StubFolder stubs;
  auto ran = run_process(stubs.program("absent"), {"/all"});
  ASSERT_FALSE(ran);
  EXPECT_THAT(ran.error().text, testing::EndsWith("(os error 2)"));
}

TEST(ProgramResolution, WindowsProgramsComeFromTheSystemFolderOnly) {
  const auto services = SystemServices::real();
  const auto system = platform::system_folder();
  EXPECT_EQ(services->resolve_program("ipconfig"), system / L"ipconfig.exe");
  EXPECT_EQ(services->resolve_program("powershell"), system / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
  EXPECT_TRUE(services->resolve_program("dxdiag").is_absolute());

  // A program of the same name in the current folder and first on PATH is never the one run.
  test::StubFolder planted;
  planted.add("ipconfig", test::StubScript().out("PLANTED"));
  test::ScopedEnv path("PATH", planted.path().native());
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(planted.path().c_str());
  auto ran = run_process(services->resolve_program("ipconfig"), {"/all"});
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_THAT(ran->out, Not(HasSubstr("PLANTED")));
  EXPECT_TRUE(planted.runs("ipconfig").empty());
}

}  // namespace
}  // namespace vkt
