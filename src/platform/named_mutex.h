#pragma once
// A named mutex that marks one activity as running on the machine. A mutex belongs to the
// thread that took it: take and drop it on the same thread. When its process ends without
// dropping it, the next taker gets it (abandoned), so a killed holder blocks nobody.
// The mutex is shared by elevated and unelevated runs of every user: it is created with an
// access list of its own (the creator's default list would shut the others out) and opened
// with only the rights that taking it and reading its owner need.
// Any user can make an object of that name first. So a mutex is taken for one of ours only when
// its owner is one that only our programs give it: Administrators or SYSTEM, which an elevated
// run sets (a standard user cannot), or the user this program runs as, the owner an unelevated
// run of that user leaves.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

class NamedMutex {
 public:
  // Why the mutex was not taken.
  struct Held {
    bool by_ours = true;  // a holder of ours has it now
    std::string what;     // otherwise: what has the name ("an object of another kind", …)
  };
  using Taken = std::expected<NamedMutex, Held>;
  // The mutex if nobody else holds it now; otherwise who does.
  static Result<Taken> try_take(std::wstring_view name);
  NamedMutex(NamedMutex&&) noexcept = default;
  NamedMutex& operator=(NamedMutex&&) = delete;
  ~NamedMutex();

 private:
  explicit NamedMutex(unique_handle handle) : handle_(std::move(handle)) {}
  unique_handle handle_;
};

// The descriptor a new mutex gets: full access for the Administrators group and SYSTEM; waiting
// on it, releasing it and reading its owner for every authenticated user. With
// `owned_by_administrators` its owner is the Administrators group, which only an elevated
// administrator (or SYSTEM) may set.
Result<unique_localmem_descriptor> shared_mutex_descriptor(bool owned_by_administrators);

// Whether an owner marks a mutex as one of ours: Administrators, SYSTEM, or this program's user.
bool is_owner_of_ours(PSID owner);

}  // namespace vkt::platform
