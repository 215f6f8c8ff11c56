/*
 * Starts impersonation and reverts it on destruction, but only in the object whose acting_ is
 * still true.
 */
#include "platform/acting_user.h"

#include <cstdlib>

namespace vkt::platform {

Result<ActingAs> ActingAs::begin(HANDLE user_token) {
  if (!user_token) return ActingAs(false);
  if (!ImpersonateLoggedOnUser(user_token)) return fail(last_os_error());
  return ActingAs(true);
}

ActingAs::~ActingAs() {
  if (acting_ && !RevertToSelf()) std::abort();
}

}  // namespace vkt::platform
