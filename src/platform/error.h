#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error carries the text
// that a console line, "skipped_files.txt" or the window shows.
#include <expected>
#include <string>

namespace vkt {

struct Error {
  std::string text;
  // The Windows error code when the error came from the system, 0 otherwise: for the few
  // callers that act on the kind of failure rather than show it.
  unsigned long os_code = 0;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// "The system message (os error N)", the form every operating-system error takes.
Error os_error(unsigned long code);
// os_error(GetLastError()), read before anything else can change it.
Error last_os_error();

}  // namespace vkt
