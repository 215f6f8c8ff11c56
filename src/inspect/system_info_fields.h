#pragma once
// The few facts support staff look for first in "SystemInfo.txt", the output of Windows'
// systeminfo: operating system, its version and build, the computer's maker and model, the
// processor architecture and the memory. systeminfo writes its labels in the system's language;
// the English, Simplified Chinese and Russian ones are known here.
#include <optional>
#include <string>
#include <string_view>

namespace vkt::inspect {

struct SystemInfoFields {
  std::string os_name;       // "Microsoft Windows 10 Pro"
  std::string os_version;    // as written: "10.0.19045 N/A Build 19045"
  std::string manufacturer;  // "Dell Inc."
  std::string model;         // "XPS 15 9560"
  std::string system_type;   // "x64-based PC"
  std::string memory;        // as written: "16,287 MB"
  // From os_version: "10.0.19045" gives 10, 0 and 19045.
  std::optional<long long> major, minor, build;
  // From system_type: "x64", "x86", "arm64", or empty when unknown.
  std::string architecture;
};

SystemInfoFields read_system_info(std::string_view text);

}  // namespace vkt::inspect
