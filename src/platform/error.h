#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error carries the text
// that a console line, "skipped_files.txt" or the window shows.
#include <expected>
#include <string>
#include <utility>

namespace vkt {

struct Error {
  std::string text;
  // The Windows error code when the error came from the system, 0 otherwise: for the few
  // callers that act on the kind of failure rather than show it.
  unsigned long os_code = 0;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
inline std::unexpected<Error> fail(std::string text) { return fail(Error{std::move(text)}); }

// Returns the error of a failed Result from the enclosing function, which returns a Result of
// any type; a success goes on to the next statement.
#define VKT_TRY(expression) \
  do { \
    if (auto vkt_try_result = (expression); !vkt_try_result) \
      return ::vkt::fail(std::move(vkt_try_result).error()); \
  } while (false)

// "The system message (os error N)", the form every operating-system error takes.
Error os_error(unsigned long code);
// os_error(GetLastError()), read before anything else can change it.
Error last_os_error();

}  // namespace vkt
