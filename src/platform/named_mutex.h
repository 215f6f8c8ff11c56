#pragma once
// A named mutex that marks one activity as running on the machine. A mutex belongs to the
// thread that took it: take and drop it on the same thread. When its process ends without
// dropping it, the next taker gets it (abandoned), so a killed holder blocks nobody.
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

class NamedMutex {
 public:
  // The mutex if nobody else holds it now; nothing if somebody does.
  static Result<std::optional<NamedMutex>> try_take(std::wstring_view name);
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) = delete;
  ~NamedMutex();

 private:
  explicit NamedMutex(unique_handle handle) : handle_(std::move(handle)) {}
  unique_handle handle_;
};

}  // namespace vkt::platform
