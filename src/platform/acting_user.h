#pragma once
// Acting on one thread as the user at the machine. The program runs with an administrator's
// rights, but in the folders that user controls (their profile, their desktop) it must be able
// to do no more than they could themselves: a link they planted then leads only where they may
// go anyway, a file only administrators may read stays unread, and a desktop on a network share
// that only they may write still receives the package.
#include <windows.h>

#include <type_traits>
#include <utility>

#include "platform/error.h"

namespace vkt::platform {

class ActingAs {
 public:
  // ImpersonateLoggedOnUser with the user's token (TOKEN_QUERY | TOKEN_DUPLICATE for a primary
  // token, TOKEN_QUERY | TOKEN_IMPERSONATE for an impersonation token). Without a token nothing
  // changes: the thread goes on as the program.
  static Result<ActingAs> begin(HANDLE user_token);
  ActingAs(ActingAs&& other) noexcept : acting_(other.acting_) { other.acting_ = false; }
  ActingAs& operator=(ActingAs&&) = delete;
  // RevertToSelf. Should that ever fail the thread would go on as the user, with the program's
  // work still to do in its name: the program ends instead, as Microsoft asks.
  ~ActingAs();

 private:
  explicit ActingAs(bool acting) : acting_(acting) {}
  bool acting_ = false;
};

// Runs `work` (which returns a Result) on this thread as the user; its result, or why the thread
// could not act as them.
template <class Work>
auto acting_as(HANDLE user_token, Work&& work) -> std::invoke_result_t<Work> {
  auto acting = ActingAs::begin(user_token);
  if (!acting) return fail(acting.error());
  return std::forward<Work>(work)();
}

}  // namespace vkt::platform
