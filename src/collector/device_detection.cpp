/*
 * Searches three listings in the staging folder for the vendor's id, each in the spelling its
 * table row gives, and stops at the first hit. False therefore means only that no listing that
 * could be read held the id.
 */
#include "collector/device_detection.h"

#include <array>
#include <string_view>

#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {

bool detect_maker_device(const std::filesystem::path& staging) {
  struct Source {
    const wchar_t* file;
    std::string_view needle;
    std::string_view hit_line;
  };
  static constexpr std::array<Source, 3> sources{{
      {L"usb_devices.txt", "VID_5A17", "在usb_devices.txt中检测到VID_5A17设备"},
      {L"dxdiag_output.txt", "0x5A17", "在dxdiag_output.txt中检测到0x5A17设备"},
      {L"devicemgr.txt", "VID_5A17", "在devicemgr.txt中检测到VID_5A17设备"},
  }};
  log_info("开始检测VID_5A17设备...");
  for (const auto& source : sources) {
    const auto path = staging / source.file;
    if (!platform::exists(path)) continue;
    // Unreadable files and files that are not UTF-8 text are passed over.
    auto content = platform::read_file(path);
    if (!content || !platform::is_valid_utf8(*content)) continue;
    // The match is case-sensitive: VID_5A17 in usb_devices.txt is a hit, vid_5a17 is not.
    if (content->find(source.needle) != std::string::npos) {
      log_info(source.hit_line);
      return true;
    }
  }
  log_info("未在任何文件中检测到VID_5A17设备");
  return false;
}

}  // namespace vkt
