/*
 * Checks the search for one vendor's device in the text listings of a staging folder. Each case
 * writes its listings to a fresh folder, runs detect_maker_device there and compares both the
 * result and the complete log output.
 */
#include <gtest/gtest.h>

#include "collector/device_detection.h"
#include "support/test_support.h"

namespace vkt {
namespace {

struct DetectionCase {
  const char* name;
  std::vector<std::pair<const wchar_t*, std::string>> files;
  bool found;
  std::vector<std::string> lines;
};

TEST(DetectMakerDevice, FilesAreSearchedInOrderExactlyAndOnlyAsUtf8) {
  const std::string start = "INFO: 开始检测VID_5A17设备...";
  const std::string none = "INFO: 未在任何文件中检测到VID_5A17设备";
  // The order is usb_devices.txt, dxdiag_output.txt, devicemgr.txt, and the first hit ends the
  // search with one line. The dxdiag listing is matched on 0x5A17, the others on VID_5A17,
  // case-sensitively. The byte 0xFF never occurs in UTF-8, so that listing is passed over and the
  // next one searched.
  const DetectionCase cases[] = {
      {"no files", {}, false, {start, none}},
      {"usb first",
       {{L"usb_devices.txt", "USB\\VID_5A17&PID_0001"}, {L"dxdiag_output.txt", "Vendor 0x5A17"}},
       true,
       {start, "INFO: 在usb_devices.txt中检测到VID_5A17设备"}},
      {"dxdiag", {{L"dxdiag_output.txt", "Vendor ID: 0x5A17"}}, true,
       {start, "INFO: 在dxdiag_output.txt中检测到0x5A17设备"}},
      {"device manager", {{L"devicemgr.txt", "Hardware IDs: USB\\VID_5A17&PID_2"}}, true,
       {start, "INFO: 在devicemgr.txt中检测到VID_5A17设备"}},
      {"lower case", {{L"usb_devices.txt", "usb\\vid_5a17"}, {L"dxdiag_output.txt", "0x5a17"}}, false, {start, none}},
      {"dxdiag not UTF-8",
       {{L"dxdiag_output.txt", "\xFF\xFE" "0x5A17"}, {L"devicemgr.txt", "VID_5A17"}},
       true,
       {start, "INFO: 在devicemgr.txt中检测到VID_5A17设备"}},
      {"other vendors only", {{L"usb_devices.txt", "VID_8086"}, {L"devicemgr.txt", "VID_5A18"}}, false, {start, none}},
  };
  for (const auto& c : cases) {
    test::TempDir staging;
    for (const auto& [file, content] : c.files) test::write_text(staging / file, content);
    test::CapturedStdout out;
    EXPECT_EQ(detect_maker_device(staging.path()), c.found) << c.name;
    EXPECT_EQ(out.lines(), c.lines) << c.name;
  }
}

// A sync client or scanner may have a listing open, even for writing, when it is searched: the
// device is still found.
TEST(DetectMakerDevice, AListingAnotherProgramHoldsOpenIsStillSearched) {
  test::TempDir staging;
  test::write_text(staging / L"usb_devices.txt", "USB\\VID_5A17&PID_0001");
  // Stays in scope until the test ends, so the file is still open for writing during the search.
  const auto held = test::hold_open_for_writing(staging / L"usb_devices.txt");
  ASSERT_TRUE(held);
  test::CapturedStdout out;
  EXPECT_TRUE(detect_maker_device(staging.path()));
}

}  // namespace
}  // namespace vkt
