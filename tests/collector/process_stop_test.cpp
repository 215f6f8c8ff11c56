// Stopping the target software with stub tasklist and taskkill programs, and once with Wine's
// real taskkill ending a running program named like a target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collector/process_stop.h"
#include "collector/target_table.h"
#include "platform/known_folders.h"
#include "platform/unique_handle.h"
#include "support/stub_services.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Holds neither target's image name, so by itself it triggers no taskkill; each test appends the
// process line that matters to it.
constexpr std::string_view tasklist_header =
    "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
    "========================= ======== ================ =========== ============\r\n"
    "System Idle Process              0 Services                   0          8 K\r\n";

class ProcessStopTest : public testing::Test {
 protected:
  // Runs the real target table against the stubbed services. A test adds its stubs and starts
  // capturing the console before calling this.
  void stop() { stop_target_processes(make_target_table(), *services); }

  test::StubFolder stubs;
  // Records the waits asked for, so a test can check their number and length. It is shared with
  // the services, which fill it.
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
  // Must be declared after stubs and waits: members are initialised in the order of declaration,
  // and this initialiser uses both.
  std::shared_ptr<SystemServices> services = test::stub_services(stubs, waits);
};

TEST_F(ProcessStopTest, NoTargetRunningPrintsNothingAndDoesNotWait) {
  stubs.add("tasklist", test::StubScript().out(std::string(tasklist_header) + "explorer.exe  1234 Console 1 50 K\r\n"));
  // Present though it should not run, so that a wrong call would show up in its recorded runs.
  stubs.add("taskkill");
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(console.lines(), IsEmpty());
  EXPECT_THAT(*waits, IsEmpty());
  EXPECT_THAT(stubs.runs("tasklist"), ElementsAre(IsEmpty(), IsEmpty()));  // once per target, no arguments
  EXPECT_THAT(stubs.runs("taskkill"), IsEmpty());
}

TEST_F(ProcessStopTest, RunningTargetInAnyLetterCaseIsEnded) {
  // The listed name is matched without regard to letter case, and taskkill is then given the
  // table's own spelling, kelvorne.exe.
  stubs.add("tasklist", test::StubScript().out(std::string(tasklist_header) + "KELVORNE.Exe  4321 Console 1 80 K\r\n"));
  stubs.add("taskkill", test::StubScript().out("SUCCESS: The process \"kelvorne.exe\" with PID 4321 has been terminated."));
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(stubs.runs("taskkill"), ElementsAre(ElementsAre("/F", "/IM", "kelvorne.exe")));
  EXPECT_THAT(console.lines(), ElementsAre("INFO: 检测到 Kelvorne 进程正在运行,准备结束进程...",
                                           "INFO: Kelvorne 进程已成功结束"));
  EXPECT_THAT(*waits, ElementsAre(2000ms));
}

TEST_F(ProcessStopTest, BothTargetsRunning) {
  // No header this time: the image name is searched for in the text, so the columns and heading
  // lines do not matter.
  stubs.add("tasklist", test::StubScript().out("orvyn.exe 1 Console\r\nkelvorne.exe 2 Console\r\n"));
  stubs.add("taskkill");
  test::CapturedStdout console;
  stop();
  // The order in which the targets are handled is left open here, and so is the order of the
  // console lines below.
  EXPECT_THAT(stubs.runs("taskkill"), UnorderedElementsAre(ElementsAre("/F", "/IM", "kelvorne.exe"),
                                                           ElementsAre("/F", "/IM", "orvyn.exe")));
  EXPECT_THAT(console.lines(), testing::IsSupersetOf({"INFO: ORVYN 进程已成功结束", "INFO: Kelvorne 进程已成功结束"}));
  // Each target that was ended has its own wait, so two targets give two.
  EXPECT_THAT(*waits, ElementsAre(2000ms, 2000ms));
}

TEST_F(ProcessStopTest, FailingTaskkillIsAWarningAndStillWaits) {
  // A longer image name that merely ends in the target's triggers taskkill, which finds nothing.
  stubs.add("tasklist", test::StubScript().out(std::string(tasklist_header) + "xorvyn.exe  77 Console 1 1 K\r\n"));
  // The program starts and reports failure by its exit code. That is a different path from a
  // taskkill that cannot be started, which gives another warning and no wait.
  stubs.add("taskkill", test::StubScript().err("ERROR: The process \"orvyn.exe\" not found.").exit(128));
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(stubs.runs("taskkill"), ElementsAre(ElementsAre("/F", "/IM", "orvyn.exe")));
  EXPECT_THAT(console.lines(),
              ElementsAre("INFO: 检测到 ORVYN 进程正在运行,准备结束进程...", "WARNING: 结束 ORVYN 进程失败"));
  EXPECT_THAT(*waits, ElementsAre(2000ms));
}

// Where the system puts no program into a job of ours (Windows 7, some remote-support and CI
// tools), tasklist and taskkill still run and the target is still stopped.
TEST_F(ProcessStopTest, TargetIsStillStoppedWhereNoJobCanBeMade) {
  // Replaces one service after the fixture is built. It refuses every job, while the stub programs
  // themselves can still be started.
  services->assign_job = [](const platform::JobJoin&) -> Result<void> { return fail(os_error(ERROR_ACCESS_DENIED)); };
  stubs.add("tasklist", test::StubScript().out(std::string(tasklist_header) + "kelvorne.exe  4321 Console 1 80 K\r\n"));
  stubs.add("taskkill", test::StubScript().out("SUCCESS: The process \"kelvorne.exe\" with PID 4321 has been terminated."));
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(stubs.runs("taskkill"), ElementsAre(ElementsAre("/F", "/IM", "kelvorne.exe")));
  // Builds the expected warning for one program. The error text comes from the same call the fake
  // fails with, so its wording is not fixed here.
  const auto note = [](std::string_view program) {
    return "WARNING: " + std::string(program) + " ran without a job object, so programs it started were not ended with it: " +
           os_error(ERROR_ACCESS_DENIED).text;
  };
  // tasklist runs once for each of the two targets and taskkill once, which makes three notes
  // beside the two usual lines.
  EXPECT_THAT(console.lines(), UnorderedElementsAre(note("tasklist"), note("tasklist"),
                                                    "INFO: 检测到 Kelvorne 进程正在运行,准备结束进程...",
                                                    note("taskkill"), "INFO: Kelvorne 进程已成功结束"));
  EXPECT_THAT(*waits, ElementsAre(2000ms));
}

TEST_F(ProcessStopTest, MissingTasklistWarnsOncePerTarget) {
  // Only taskkill is added, so starting tasklist fails. The empty run list at the end then shows
  // that nothing is killed when the process list is unknown.
  stubs.add("taskkill");
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(console.lines(), UnorderedElementsAre("WARNING: 检查/结束 Kelvorne 进程时出错: 获取进程列表失败",
                                                    "WARNING: 检查/结束 ORVYN 进程时出错: 获取进程列表失败"));
  EXPECT_THAT(*waits, IsEmpty());
  EXPECT_THAT(stubs.runs("taskkill"), IsEmpty());
}

TEST_F(ProcessStopTest, MissingTaskkillWarnsWithoutWaiting) {
  stubs.add("tasklist", test::StubScript().out("Kelvorne.exe 5 Console\r\n"));
  test::CapturedStdout console;
  stop();
  // The announcement comes before the attempt, so it is printed even though taskkill cannot be
  // started.
  EXPECT_THAT(console.lines(), ElementsAre("INFO: 检测到 Kelvorne 进程正在运行,准备结束进程...",
                                           "WARNING: 检查/结束 Kelvorne 进程时出错: 结束进程失败"));
  EXPECT_THAT(*waits, IsEmpty());
}

TEST_F(ProcessStopTest, TasklistExitCodeIsNotExamined) {
  // The output names the target although the program reports failure, and the text alone decides.
  stubs.add("tasklist", test::StubScript().out("kelvorne.exe 9 Console\r\n").err("warning").exit(1));
  stubs.add("taskkill");
  test::CapturedStdout console;
  stop();
  EXPECT_THAT(stubs.runs("taskkill"), ElementsAre(ElementsAre("/F", "/IM", "kelvorne.exe")));
}

TEST_F(ProcessStopTest, WinesTaskkillEndsARunningTarget) {
  // A long-running program named like the target, and Wine's own taskkill from the system folder.
  stubs.add("kelvorne", test::StubScript().sleep(600000));
  // The listed PID need not be that of the program started below, because taskkill is called with
  // the image name.
  stubs.add("tasklist", test::StubScript().out(std::string(tasklist_header) + "kelvorne.exe   99 Console 1 1 K\r\n"));
  // Sends taskkill alone to the system folder and every other name to the stubs. The stub resolver
  // is kept in the lambda because the member holding the old one is being replaced.
  services->resolve_program = [resolve = stubs.resolver()](std::string_view program) {
    return program == "taskkill" ? system_program_path(platform::system_folder(), program) : resolve(program);
  };
  const auto program = stubs.program("kelvorne");
  // CreateProcessW may write into the command line, so it gets a buffer of its own; the quotes
  // keep a path with blanks together.
  std::wstring line = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  const platform::unique_handle running(info.hProcess), thread(info.hThread);
  // Ends the program when a check fails halfway. It is declared after the handles so that it runs
  // before they are closed.
  const platform::scope_exit never_leave_it_running([&] { TerminateProcess(running.get(), 1); });

  test::CapturedStdout console;
  stop();
  // A process may still be ending when taskkill returns, so the test waits for its handle, for at
  // most 60 seconds.
  EXPECT_EQ(WaitForSingleObject(running.get(), 60000), WAIT_OBJECT_0) << "taskkill did not end the program";
  EXPECT_THAT(console.lines(), ElementsAre("INFO: 检测到 Kelvorne 进程正在运行,准备结束进程...",
                                           "INFO: Kelvorne 进程已成功结束"));
  EXPECT_THAT(*waits, ElementsAre(2000ms));
}

}  // namespace
}  // namespace vkt
