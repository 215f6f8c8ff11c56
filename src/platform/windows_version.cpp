/*
 * Reads the system's version numbers and the machine's architecture, using two functions that may
 * be absent and so are tested before each call. Without them the numbers stay 0 and the
 * architecture comes from GetNativeSystemInfo.
 */
#include "platform/windows_version.h"

#include <windows.h>

#include "platform/optional_api.h"

namespace vkt::platform {
namespace {

struct Architecture {
  USHORT machine;          // IMAGE_FILE_MACHINE_*
  WORD processor;          // PROCESSOR_ARCHITECTURE_*
  const char* name;
};
constexpr Architecture architectures[] = {
    {IMAGE_FILE_MACHINE_AMD64, PROCESSOR_ARCHITECTURE_AMD64, "x64"},
    {IMAGE_FILE_MACHINE_I386, PROCESSOR_ARCHITECTURE_INTEL, "x86"},
    {0xAA64, 12, "arm64"},  // IMAGE_FILE_MACHINE_ARM64, PROCESSOR_ARCHITECTURE_ARM64
};

// Field is deduced from both arguments, so the value must have exactly the member's type. One
// table serves both numberings: 0xAA64 as a machine and 12 as a processor both give "arm64".
template <class Field>
std::string architecture_name(Field Architecture::*field, Field value) {
  for (const auto& architecture : architectures)
    if (architecture.*field == value) return architecture.name;
  return "unknown";
}

// The machine's own architecture: an x64 program emulated on ARM64 sees x64 in GetNativeSystemInfo.
std::string machine_architecture() {
  if (const auto is_wow64_process2 = optional_api::is_wow64_process2()) {
    USHORT process = 0, native = 0;
    if (is_wow64_process2(GetCurrentProcess(), &process, &native)) return architecture_name(&Architecture::machine, native);
  }
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return architecture_name(&Architecture::processor, info.wProcessorArchitecture);
}

}  // namespace

WindowsVersion windows_version() {
  WindowsVersion version{.architecture = machine_architecture()};
  OSVERSIONINFOW info{};
  // The size must be set before the call, which uses it to tell which structure it was given. A
  // result of 0 means success.
  info.dwOSVersionInfoSize = sizeof info;
  if (const auto rtl_get_version = optional_api::rtl_get_version(); rtl_get_version && rtl_get_version(&info) == 0) {
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
  }
  return version;
}

}  // namespace vkt::platform
