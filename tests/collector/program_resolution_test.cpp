// Where the run finds the Windows programs it starts: their absolute paths in the system
// folder, never the current folder or the search path, because the program runs as
// administrator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collector/system_services.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "support/stub_folder.h"

namespace vkt {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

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
  auto ran = platform::run_process(services->resolve_program("ipconfig"), {"/all"}, 120s);
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_THAT(ran->out, Not(HasSubstr("PLANTED")));
  EXPECT_TRUE(planted.runs("ipconfig").empty());
}

}  // namespace
}  // namespace vkt
