// Text to the standard streams: UTF-16 to a console, UTF-8 bytes to anything else, and the
// virtual-terminal mode that colour needs on a console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Chinese, Cyrillic and a path: what a console in code page 936 or 866 garbles as bytes.
constexpr std::string_view kText = "INFO: 开始收集日志... Журнал C:\\Users\\Пётр\\桌面\n";
constexpr std::wstring_view kWide = L"INFO: 开始收集日志... Журнал C:\\Users\\Пётр\\桌面\n";

TEST(StreamWriter, ConsoleGetsUtf16AndOtherHandlesGetUtf8Bytes) {
  for (const bool console : {true, false}) {
    test::FakeConsole fake{.is_console = console};
    const StreamWriter writer(StandardStream::output, fake.api());
    EXPECT_EQ(writer.is_console(), console);
    writer.write(kText);
    if (console) {
      EXPECT_THAT(fake.console_writes, ElementsAre(kWide));
      EXPECT_THAT(fake.file_writes, IsEmpty());
    } else {
      EXPECT_THAT(fake.file_writes, ElementsAre(kText));
      EXPECT_THAT(fake.console_writes, IsEmpty());
    }
  }
}

TEST(StreamWriter, WritesToTheStreamsCurrentHandle) {
  test::FakeConsole fake{.is_console = false};
  const StreamWriter output(StandardStream::output, fake.api());
  const StreamWriter error(StandardStream::error, fake.api());
  {
    test::CapturedStdout captured;  // replaces the standard output handle
    output.write("a");
    error.write("b");
    output.write("c");
  }
  ASSERT_EQ(fake.handles.size(), 3u);
  EXPECT_EQ(fake.handles[0], fake.handles[2]);
  EXPECT_NE(fake.handles[0], GetStdHandle(STD_OUTPUT_HANDLE)) << "the handle of the moment, not one kept";
  EXPECT_EQ(fake.handles[1], GetStdHandle(STD_ERROR_HANDLE));
  // Each handle is asked once whether it is a console, however many lines go to it.
  EXPECT_THAT(fake.mode_queries, ElementsAre(fake.handles[0], fake.handles[1]));
  output.write("d");
  EXPECT_THAT(fake.mode_queries, ElementsAre(fake.handles[0], fake.handles[1], GetStdHandle(STD_OUTPUT_HANDLE)))
      << "the restored handle is asked again";
}

TEST(StreamWriter, NoStreamDropsTheText) {
  test::FakeConsole fake;
  const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  const StreamWriter error(StandardStream::error, fake.api());
  error.write("dropped");
  const bool console = error.is_console();
  SetStdHandle(STD_ERROR_HANDLE, previous);
  EXPECT_FALSE(console);
  EXPECT_THAT(fake.console_writes, IsEmpty());
  EXPECT_THAT(fake.file_writes, IsEmpty());
}

TEST(StreamWriter, VirtualTerminalModeIsTurnedOnOnlyOnAConsoleThatTakesIt) {
  struct Case {
    bool console;
    DWORD mode;
    bool accepts;
    bool enabled;
    DWORD mode_after;
  };
  constexpr DWORD plain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  constexpr DWORD vt = ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  const Case cases[] = {
      {true, plain, true, true, plain | vt},   // turned on, other flags kept
      {true, plain, false, false, plain},      // a console host that refuses it
      {true, plain | vt, false, true, plain | vt},  // already on: nothing to change
      {false, plain, true, false, plain},      // a pipe or file has no mode
  };
  for (const auto& c : cases) {
    test::FakeConsole fake{.is_console = c.console, .mode = c.mode, .accepts_mode = c.accepts};
    const StreamWriter writer(StandardStream::output, fake.api());
    EXPECT_EQ(writer.enable_virtual_terminal(), c.enabled) << c.console << " " << c.mode << " " << c.accepts;
    EXPECT_EQ(fake.mode, c.mode_after) << c.console << " " << c.mode << " " << c.accepts;
  }
}

}  // namespace
}  // namespace vkt::platform
