#include "platform/windows_version.h"

#include <windows.h>

#include "platform/optional_api.h"

namespace vkt::platform {
namespace {

std::string architecture_of_machine(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    case 0xAA64:  // IMAGE_FILE_MACHINE_ARM64
      return "arm64";
    default:
      return "unknown";
  }
}

std::string architecture_of_processor(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case 12:  // PROCESSOR_ARCHITECTURE_ARM64
      return "arm64";
    default:
      return "unknown";
  }
}

// The machine's own architecture: an x64 program emulated on ARM64 sees x64 in GetNativeSystemInfo.
std::string machine_architecture() {
  if (const auto is_wow64_process2 = optional_api::is_wow64_process2()) {
    USHORT process = 0, native = 0;
    if (is_wow64_process2(GetCurrentProcess(), &process, &native)) return architecture_of_machine(native);
  }
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return architecture_of_processor(info.wProcessorArchitecture);
}

}  // namespace

WindowsVersion windows_version() {
  WindowsVersion version{.architecture = machine_architecture()};
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (const auto rtl_get_version = optional_api::rtl_get_version(); rtl_get_version && rtl_get_version(&info) == 0) {
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
  }
  return version;
}

}  // namespace vkt::platform
