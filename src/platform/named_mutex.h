#pragma once
// A named mutex that marks one activity as running on the machine. A mutex belongs to the
// thread that took it: take and drop it on the same thread. When its process ends without
// dropping it, the next taker gets it (abandoned), so a killed holder blocks nobody.
// The mutex is shared by elevated and unelevated runs of every user: it is created with an
// access list of its own (the creator's default list would shut the others out) and opened
// with only the rights that taking it needs.
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

class NamedMutex {
 public:
  // The mutex if nobody else holds it now; nothing if somebody does, or if a mutex of that name
  // exists that refuses this program (only another collection, or somebody squatting the name,
  // makes one).
  static Result<std::optional<NamedMutex>> try_take(std::wstring_view name);
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) = delete;
  ~NamedMutex();

 private:
  explicit NamedMutex(unique_handle handle) : handle_(std::move(handle)) {}
  unique_handle handle_;
};

// The descriptor a new mutex gets: full access for the Administrators group and SYSTEM; waiting
// on it and releasing it for every authenticated user.
Result<unique_localmem_descriptor> shared_mutex_descriptor();

}  // namespace vkt::platform
