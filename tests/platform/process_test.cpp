// The process runner: arguments arrive exactly as given, both outputs whole, empty input, the
// exit code, no console window, the time limit, nothing left running, and programs that cannot be
// started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/background_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "support/stub_folder.h"

namespace vkt {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Long enough for any stub that ends by itself.
constexpr auto ample = 120s;

Result<platform::ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return platform::run_process(program, args, ample);
}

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
  EXPECT_FALSE(ran->timed_out);
  // The started program is ended with the run instead of living on: it never marks its end (by
  // reading its input).
  EXPECT_TRUE(stubs.has_ended("lingering"));
  EXPECT_FALSE(platform::exists(stubs.program("lingering").replace_extension(L".stdin")));
}

TEST(RunProcess, ProgramAtItsTimeLimitEndsWithEverythingItStarted) {
  test::StubFolder stubs;
  stubs.add("child", test::StubScript().sleep(600000));
  stubs.add("hanging", test::StubScript()
                           .write_pid()
                           .out("before the hang")
                           .err("error so far")
                           .spawn("child")
                           .sleep(600000)
                           .out("never"));
  auto ran = platform::run_process(stubs.program("hanging"), {}, 3s);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_TRUE(ran->timed_out);
  // What it wrote before it was ended is kept.
  EXPECT_EQ(ran->out, "before the hang");
  EXPECT_EQ(ran->err, "error so far");
  EXPECT_TRUE(stubs.has_ended("hanging"));
  EXPECT_TRUE(stubs.has_ended("child"));
}

TEST(RunProcess, StartedProgramThatIsNeverFinishedEndsWithItsOwner) {
  // The window is closed during a collection: the command and what it started end with it.
  test::StubFolder stubs;
  stubs.add("child", test::StubScript().sleep(600000));
  stubs.add("hanging", test::StubScript().write_pid().spawn("child").sleep(600000));
  {
    auto running = platform::RunningProcess::start(stubs.program("hanging"), {}, ample);
    ASSERT_TRUE(running) << running.error().text;
    // Until the child is started: the program writes its ID then.
    ASSERT_TRUE(test::wait_until([&] { return stubs.pid("child") != 0; }, std::chrono::seconds(30)));
  }
  EXPECT_TRUE(stubs.has_ended("hanging"));
  EXPECT_TRUE(stubs.has_ended("child"));
}

// Needs a display, where a console window can appear at all; the window tests run it on theirs.
TEST(ConsoleWindow, ConsoleProgramsGetNone) {
  if (!platform::env_var("DISPLAY")) GTEST_SKIP() << "needs a display";
  // Like the window program, which gives up its console at start: a console program started
  // from here gets a console of its own, with a window unless it is started without one.
  FreeConsole();
  test::StubFolder stubs;
  stubs.add("console", test::StubScript().report_console());

  // The same program started plainly shows that a window would appear here.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = platform::command_line(stubs.program("console"), {});
  ASSERT_TRUE(CreateProcessW(stubs.program("console").c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info));
  const platform::unique_handle plain(info.hProcess), plain_thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(plain.get(), 60000), WAIT_OBJECT_0);
  ASSERT_EQ(stubs.console_report("console"), "console window");

  auto ran = run_process(stubs.program("console"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(stubs.console_report("console"), "no console window");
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

// A program collected in the background gives what it gives in the foreground, and whatever
// must follow its end has happened when its result is taken.
TEST(BackgroundProcess, GivesWhatTheForegroundRunGives) {
  test::StubFolder stubs;
  stubs.add("talker", test::StubScript().out(std::string(4000, 'o'), 40).err("err").exit(3));
  struct Case {
    const char* name;
    std::filesystem::path program;
  };
  for (const auto& c : {Case{"runs", stubs.program("talker")}, Case{"cannot start", stubs.program("missing")}}) {
    SCOPED_TRACE(c.name);
    const auto foreground = run_process(c.program, {"a b"});
    int followed = 0;
    platform::BackgroundProcess background(c.program, {"a b"}, ample, [&](const Result<platform::ProcessOutput>& ran) {
      EXPECT_EQ(static_cast<bool>(ran), static_cast<bool>(foreground));
      ++followed;
    });
    const auto taken = background.take();
    EXPECT_EQ(followed, 1);
    ASSERT_EQ(static_cast<bool>(taken), static_cast<bool>(foreground));
    if (!foreground) {
      EXPECT_EQ(taken.error().text, foreground.error().text);
      continue;
    }
    EXPECT_EQ(taken->out, foreground->out);
    EXPECT_EQ(taken->out.size(), 160000u);  // more than a pipe holds: read while it runs
    EXPECT_EQ(taken->err, "err");
    EXPECT_EQ(taken->exit_code, 3u);
    EXPECT_FALSE(taken->timed_out);
  }
  EXPECT_THAT(stubs.runs("talker"), ElementsAre(ElementsAre("a b"), ElementsAre("a b")));
}

TEST(BackgroundProcess, AProgramWhoseResultIsNeverTakenIsEnded) {
  test::StubFolder stubs;
  stubs.add("child", test::StubScript().sleep(600000));
  stubs.add("hanging", test::StubScript().write_pid().spawn("child").sleep(600000));
  {
    platform::BackgroundProcess background(stubs.program("hanging"), {}, ample);
    ASSERT_TRUE(test::wait_until([&] { return stubs.pid("child") != 0; }, std::chrono::seconds(30)));
  }
  EXPECT_TRUE(stubs.has_ended("hanging"));
  EXPECT_TRUE(stubs.has_ended("child"));
}

}  // namespace
}  // namespace vkt
