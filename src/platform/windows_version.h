#pragma once
// Which Windows the program runs on, for the archive's manifest: the version and build as the
// system itself reports them (RtlGetVersion: GetVersionEx answers what the manifest declares),
// and the machine's processor architecture.
#include <string>

namespace vkt::platform {

struct WindowsVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
  std::string architecture;  // "x64", "x86", "arm64" or "unknown"
};

WindowsVersion windows_version();

}  // namespace vkt::platform
