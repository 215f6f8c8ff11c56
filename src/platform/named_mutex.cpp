#include "platform/named_mutex.h"

#include <sddl.h>

#include <string>

namespace vkt::platform {

Result<unique_localmem_descriptor> shared_mutex_descriptor() {
  // GA for Administrators (BA) and SYSTEM (SY); SYNCHRONIZE | MUTEX_MODIFY_STATE (0x00100001) for
  // authenticated users (AU).
  unique_localmem_descriptor descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;BA)(A;;GA;;;SY)(A;;0x00100001;;;AU)",
                                                            SDDL_REVISION_1, descriptor.put(), nullptr))
    return fail(last_os_error());
  return descriptor;
}

Result<std::optional<NamedMutex>> NamedMutex::try_take(std::wstring_view name) {
  const std::wstring text(name);
  VKT_TRY_ASSIGN(const auto descriptor, shared_mutex_descriptor());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // The descriptor counts only when the mutex is new; an existing one is opened with these rights.
  unique_handle handle(CreateMutexExW(&attributes, text.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
  if (!handle) {
    // The mutex exists and refuses this program: an older version's elevated collection made it
    // with its own default access list, or somebody made it to keep collections from running.
    // Either way no collection can run now.
    if (GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
    return fail(last_os_error());
  }
  switch (WaitForSingleObject(handle.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last holder ended without dropping it
      return NamedMutex(std::move(handle));
    case WAIT_TIMEOUT:
      return std::nullopt;
    default:
      return fail(last_os_error());
  }
}

NamedMutex::~NamedMutex() {
  if (handle_) ReleaseMutex(handle_.get());
}

}  // namespace vkt::platform
