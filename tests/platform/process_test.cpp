// The process runner: arguments arrive exactly as given, both outputs whole, empty input, the
// exit code, no console window, no handle inherited but its own, the wait for every program it
// started, the job's own count over its messages (lost, or from a nested job), the grace for
// what a program leaves running, the time limit, nothing left running, a system that refuses the
// job, and programs that cannot be started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <vector>

#include "platform/background_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"
#include "support/import_patch.h"
#include "support/stub_folder.h"

namespace vkt {
namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Long enough for any stub that ends by itself.
constexpr auto ample = 120s;

Result<platform::ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return platform::run_process(program, args, ample);
}

// A system that puts no program into a job of ours: Windows 7, or a parent job that allows
// neither breakaway nor nesting. Wine always allows it.
Result<void> refuse_job(const platform::JobJoin&) { return fail(os_error(ERROR_ACCESS_DENIED)); }

// A system whose job messages never reach the port: the program is in its job, and the port
// hears nothing of the job.
Result<void> lose_job_messages(const platform::JobJoin& join) {
  if (!AssignProcessToJobObject(join.job, join.process)) return fail(last_os_error());
  return {};
}

// A job nested in the program's job says it has no process left, before the program has even
// begun: it reaches the port under the same key as the program's own job.
Result<void> foreign_job_message(const platform::JobJoin& join) {
  VKT_TRY(platform::join_job(join));
  if (!PostQueuedCompletionStatus(join.port, JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, join.key, nullptr))
    return fail(last_os_error());
  return {};
}

// Whether every thread of the process is suspended: SuspendThread answers a thread's previous
// suspend count, and ResumeThread puts it back.
bool every_thread_suspended(DWORD process_id) {
  const platform::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int threads = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != process_id) continue;
    const platform::unique_handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (!thread) return false;
    const DWORD previous = SuspendThread(thread.get());
    ResumeThread(thread.get());
    if (previous == 0 || previous == static_cast<DWORD>(-1)) return false;
    ++threads;
  }
  return threads > 0;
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

TEST(RunProcess, LastsUntilEveryProgramItStartedHasEnded) {
  // dxdiag may leave its report to a program it started; the run waits for that one too.
  test::StubFolder stubs;
  stubs.add("lingering", test::StubScript().sleep(3000).out("late").err("late error").read_stdin());
  stubs.add("starter", test::StubScript().spawn("lingering").out("own output").err("own error").exit(4));
  auto ran = run_process(stubs.program("starter"), {});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_THAT(ran->out, AllOf(HasSubstr("own output"), HasSubstr("late")));
  EXPECT_THAT(ran->err, AllOf(HasSubstr("own error"), HasSubstr("late error")));
  EXPECT_EQ(ran->exit_code, 4u);  // the program's own
  EXPECT_FALSE(ran->timed_out);
  EXPECT_FALSE(ran->without_job);
  // The started program ran to its end: it read its empty input.
  EXPECT_TRUE(platform::exists(stubs.program("lingering").replace_extension(L".stdin")));
}

TEST(RunProcess, EndsWhenTheJobIsEmptyThoughItsMessagesAreLost) {
  // The program ends first, the one it started a moment later: only the job's own count says
  // when that was. Waiting for the message would take the whole time limit.
  test::StubFolder stubs;
  stubs.add("lingering", test::StubScript().sleep(1500).out("late"));
  stubs.add("starter", test::StubScript().spawn("lingering").out("own output").exit(4));
  const auto time_limit = 60s;
  const auto started = std::chrono::steady_clock::now();
  auto ran = platform::run_process(stubs.program("starter"), {}, time_limit, lose_job_messages, ample);
  // Not at the time limit, where the job is asked again.
  EXPECT_LT(std::chrono::steady_clock::now() - started, time_limit / 2);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->left_running, 0u);  // not ended at the grace's end: the job was asked before
  EXPECT_THAT(ran->out, AllOf(HasSubstr("own output"), HasSubstr("late")));
  EXPECT_EQ(ran->exit_code, 4u);
}

TEST(RunProcess, AMessageOfANestedJobDoesNotEndIt) {
  // The "no process left" message of a job nested in the program's job, posted before the
  // program starts (through the seam), or sent when a job that the program made for a child of
  // its own empties: Windows passes that on to our port, Wine does not. Either way the program
  // is still running.
  test::StubFolder stubs;
  stubs.add("helper", test::StubScript().out("helper "));
  stubs.add("installer", test::StubScript().nested_job("helper").sleep(1000).out("whole").exit(7));
  struct Case {
    const char* name;
    platform::JobAssignment join;
  };
  for (const auto& c : {Case{"posted", foreign_job_message}, Case{"nested", {}}}) {
    SCOPED_TRACE(c.name);
    auto ran = platform::run_process(stubs.program("installer"), {}, ample, c.join);
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->out, "helper whole");
    EXPECT_EQ(ran->exit_code, 7u);
    EXPECT_FALSE(ran->timed_out);
  }
}

TEST(RunProcess, WhatTheProgramLeavesRunningIsEndedAfterTheGrace) {
  // A helper or broker started inside the job that never ends: the program's run ends after the
  // grace, not at its time limit, and counts as its own. The run itself ends the broker, not
  // the command object when it goes, which a caller may keep for long.
  test::StubFolder stubs;
  stubs.add("broker", test::StubScript().write_pid().out("broker up ").err("broker error ").sleep(600000));
  stubs.add("leaver", test::StubScript().spawn("broker").sleep(500).out("own output").err("own error").exit(6));
  const auto grace = 2s;
  const auto started = std::chrono::steady_clock::now();
  auto running = platform::RunningProcess::start(stubs.program("leaver"), {}, ample, {}, grace);
  ASSERT_TRUE(running) << running.error().text;
  auto ran = running->finish();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_FALSE(ran->timed_out);
  // The broker, and the console host that a console program gets when its parent has none.
  EXPECT_GE(ran->left_running, 1u);
  EXPECT_EQ(ran->exit_code, 6u);
  // Whole, in whichever order the two wrote.
  EXPECT_THAT(ran->out, AllOf(HasSubstr("broker up "), HasSubstr("own output")));
  EXPECT_EQ(ran->out.size(), std::string("broker up own output").size());
  EXPECT_THAT(ran->err, AllOf(HasSubstr("broker error "), HasSubstr("own error")));
  EXPECT_EQ(ran->err.size(), std::string("broker error own error").size());
  EXPECT_TRUE(stubs.has_ended("broker"));
  // The grace was given in full, and the time limit was not waited for.
  EXPECT_GE(took, grace);
  EXPECT_LT(took, ample / 4);
}

// The job's answers as Windows may give them and Wine does not (through the import): a count
// that still holds the ended program, whose handle the runner keeps (Wine lowers it at once), and
// a list with the IDs in `listed` added, which may by now belong to processes outside the job.
struct JobAnswers {
  static std::vector<DWORD>& listed() {
    static std::vector<DWORD> ids;
    return ids;
  }
  static BOOL WINAPI query(HANDLE job, JOBOBJECTINFOCLASS kind, void* info, DWORD size, DWORD* returned) {
    const auto original = test::system_function<decltype(QueryInformationJobObject)>("QueryInformationJobObject");
    if (!original(job, kind, info, size, returned)) return FALSE;
    if (kind == JobObjectBasicAccountingInformation) {
      static_cast<JOBOBJECT_BASIC_ACCOUNTING_INFORMATION*>(info)->ActiveProcesses += static_cast<DWORD>(listed().size());
    } else if (kind == JobObjectBasicProcessIdList) {
      auto* list = static_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(info);
      const size_t room = (size - offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList)) / sizeof(ULONG_PTR);
      for (const DWORD id : listed()) {
        ++list->NumberOfAssignedProcesses;
        if (list->NumberOfProcessIdsInList < room) list->ProcessIdList[list->NumberOfProcessIdsInList++] = id;
      }
    }
    return TRUE;
  }
};

TEST(RunProcess, OnlyRunningProcessesOfItsJobKeepItWaiting) {
  // A count of 1 whose listed process has ended, or whose listed ID was taken by a process
  // outside the job (this test program): the run ends with the program, nothing left running.
  // Trusting the count, or every listed ID, would wait out the grace for nothing.
  test::StubFolder stubs;
  stubs.add("tool", test::StubScript().out("done").exit(3));
  struct Case {
    const char* name;
    bool ended_program;  // else this test program's own ID
  };
  for (const auto& c : {Case{"the ended program counted", true}, Case{"an ID taken outside the job", false}}) {
    SCOPED_TRACE(c.name);
    JobAnswers::listed().clear();
    const auto join = [&](const platform::JobJoin& join) {
      JobAnswers::listed().push_back(c.ended_program ? GetProcessId(join.process) : GetCurrentProcessId());
      return platform::join_job(join);
    };
    const test::ImportPatch answers("QueryInformationJobObject", reinterpret_cast<void*>(&JobAnswers::query));
    ASSERT_TRUE(answers.patched());
    auto ran = platform::run_process(stubs.program("tool"), {}, ample, join, 3s);
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->left_running, 0u);
    EXPECT_FALSE(ran->timed_out);
    EXPECT_EQ(ran->exit_code, 3u);
    EXPECT_EQ(ran->out, "done");
  }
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

TEST(RunProcess, IsHeldUntilItIsInItsJob) {
  // A program that ran before it was in its job could start programs that escape it.
  test::StubFolder stubs;
  stubs.add("tool", test::StubScript().out("done"));
  bool held = false, in_job = false;
  const auto join_held = [&](const platform::JobJoin& join) -> Result<void> {
    held = every_thread_suspended(GetProcessId(join.process));
    VKT_TRY(platform::join_job(join));
    BOOL member = FALSE;
    in_job = IsProcessInJob(join.process, join.job, &member) && member;
    return {};
  };
  auto ran = platform::run_process(stubs.program("tool"), {}, ample, join_held);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_TRUE(held);
  EXPECT_TRUE(in_job);
  EXPECT_EQ(ran->out, "done");
  EXPECT_FALSE(ran->without_job);
}

TEST(RunProcess, InheritsOnlyItsOwnStandardHandles) {
  // The pipe of a command being started at the same moment on another thread: inheritable while
  // it waits for its own program.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  const platform::unique_handle other_read(read);
  platform::unique_handle other_write(write);
  test::StubFolder stubs;
  stubs.add("sleeper", test::StubScript().sleep(600000));
  auto running = platform::RunningProcess::start(stubs.program("sleeper"), {}, ample);
  ASSERT_TRUE(running) << running.error().text;

  // With its own writing end closed, the other command's reader sees the end at once, although
  // the program started meanwhile still runs.
  other_write.reset();
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(other_read.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(RunProcess, RunsWithoutAJobWhereTheSystemRefusesOne) {
  test::StubFolder stubs;
  stubs.add("child", test::StubScript().write_pid().sleep(600000));
  stubs.add("tool", test::StubScript().spawn("child").out("output").err("error").exit(3));
  auto ran = platform::run_process(stubs.program("tool"), {"a b"}, ample, refuse_job);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->out, "output");
  EXPECT_EQ(ran->err, "error");
  EXPECT_EQ(ran->exit_code, 3u);
  EXPECT_THAT(stubs.runs("tool"), ElementsAre(ElementsAre("a b")));
  ASSERT_TRUE(ran->without_job);
  EXPECT_THAT(ran->without_job->text, testing::EndsWith("(os error 5)"));
  // The run ended with the program itself: what it started is neither awaited nor ended (nor
  // left to run on after this test).
  EXPECT_FALSE(ran->timed_out);
  ASSERT_TRUE(test::wait_until([&] { return stubs.pid("child") != 0; }, std::chrono::seconds(30)));
  const platform::unique_handle child(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, stubs.pid("child")));
  ASSERT_TRUE(child);
  EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(child.get(), 1);
}

TEST(RunProcess, WithoutAJobTheTimeLimitStillEndsTheProgram) {
  test::StubFolder stubs;
  stubs.add("hanging", test::StubScript().write_pid().out("before the hang").sleep(600000));
  auto ran = platform::run_process(stubs.program("hanging"), {}, 2s, refuse_job);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_TRUE(ran->timed_out);
  EXPECT_TRUE(ran->without_job);
  EXPECT_EQ(ran->out, "before the hang");
  EXPECT_TRUE(stubs.has_ended("hanging"));

  // And a program whose run is given up is ended with it, job or not.
  stubs.add("abandoned", test::StubScript().write_pid().sleep(600000));
  {
    auto running = platform::RunningProcess::start(stubs.program("abandoned"), {}, ample, refuse_job);
    ASSERT_TRUE(running) << running.error().text;
    ASSERT_TRUE(test::wait_until([&] { return stubs.pid("abandoned") != 0; }, std::chrono::seconds(30)));
  }
  EXPECT_TRUE(stubs.has_ended("abandoned"));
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

  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "without a job" : "in its job");
    ASSERT_TRUE(DeleteFileW(stubs.program("console").replace_extension(L".console").c_str()));
    auto ran = platform::run_process(stubs.program("console"), {}, ample, refused ? refuse_job : nullptr);
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(static_cast<bool>(ran->without_job), refused);
    EXPECT_EQ(stubs.console_report("console"), "no console window");
  }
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
  std::chrono::steady_clock::time_point given_up;
  {
    platform::BackgroundProcess background(stubs.program("hanging"), {}, ample);
    ASSERT_TRUE(test::wait_until([&] { return stubs.pid("child") != 0; }, std::chrono::seconds(30)));
    given_up = std::chrono::steady_clock::now();
  }
  // Ended when it was given up, not at its time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - given_up, ample / 4);
  EXPECT_TRUE(stubs.has_ended("hanging"));
  EXPECT_TRUE(stubs.has_ended("child"));
}

}  // namespace
}  // namespace vkt
