// The event log export: the file calls' own path form for its destination, and a file already
// there removed first, since EvtExportLog refuses one. The export call itself is looked at here:
// Wine's EvtExportLog exports nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/event_log_export.h"
#include "platform/files.h"
#include "platform/unique_handle.h"
#include "platform/win32_path.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

struct Call {
  std::wstring channel, destination;
  bool destination_existed = false;
};

TEST(EventLogExport, ReplacesTheDestinationGivenInItsLongPathForm) {
  test::TempDir dir;
  // Longer than Windows takes without the long-path form.
  const auto destination = dir / std::wstring(150, L'a') / std::wstring(150, L'b') / L"System.evtx";
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "a file already there" : "no file there");
    if (earlier) test::write_text(destination, "an earlier export");
    std::vector<Call> calls;
    ASSERT_TRUE(platform::create_directories(destination.parent_path()));
    auto exported = export_event_log(L"System", destination, [&](const std::wstring& channel, const std::wstring& to) {
      calls.push_back({channel, to, GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES});
      return Result<void>{};
    });
    ASSERT_TRUE(exported) << exported.error().text;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channel, L"System");
    EXPECT_EQ(calls[0].destination, win32_path(destination));
    EXPECT_TRUE(calls[0].destination.starts_with(L"\\\\?\\"));
    EXPECT_FALSE(calls[0].destination_existed);
  }
}

TEST(EventLogExport, ADestinationThatCannotBeRemovedIsTheErrorAndNothingIsExported) {
  test::TempDir dir;
  const auto destination = dir / L"Application.evtx";
  test::write_text(destination, "held by another program");
  // Open without delete sharing, as a viewer that has the file open would hold it.
  const unique_hfile held(CreateFileW(destination.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  int calls = 0;
  auto exported = export_event_log(L"Application", destination, [&](const std::wstring&, const std::wstring&) {
    ++calls;
    return Result<void>{};
  });
  ASSERT_FALSE(exported);
  EXPECT_THAT(exported.error().text, testing::EndsWith("(os error 32)"));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(test::read_text(destination), "held by another program");
}

TEST(EventLogExport, TheExportsFailureIsTheResult) {
  test::TempDir dir;
  auto exported = export_event_log(L"HardwareEvents", dir / L"HardwareEvents.evtx",
                                   [](const std::wstring&, const std::wstring&) -> Result<void> {
                                     return fail(os_error(ERROR_EVT_CHANNEL_NOT_FOUND));
                                   });
  ASSERT_FALSE(exported);
  EXPECT_THAT(exported.error().text, testing::EndsWith("(os error 15007)"));
}

}  // namespace
}  // namespace vkt::platform
