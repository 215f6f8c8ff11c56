#include "platform/named_mutex.h"

#include <string>

namespace vkt::platform {

Result<std::optional<NamedMutex>> NamedMutex::try_take(std::wstring_view name) {
  const std::wstring text(name);
  unique_handle handle(CreateMutexW(nullptr, FALSE, text.c_str()));
  if (!handle) return fail(last_os_error());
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
