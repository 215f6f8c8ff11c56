#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error carries the text
// that a console line, "skipped_files.txt" or the window shows.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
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

// The error with `context` put before its text; the system code stays, so a caller further up
// can still act on the kind of failure.
inline Error with_context(std::string_view context, Error error) {
  error.text.insert(0, context);
  return error;
}

namespace detail {
// What VKT_TRY and VKT_TRY_ASSIGN forward: the error as it is, with a context text put before
// it, or turned by a function Error(Error).
inline Error forwarded(Error error) { return error; }
inline Error forwarded(Error error, std::string_view context) { return with_context(context, std::move(error)); }
template <class Annotate>
  requires std::is_invocable_r_v<Error, Annotate, Error>
Error forwarded(Error error, Annotate&& annotate) {
  return std::invoke(std::forward<Annotate>(annotate), std::move(error));
}
}  // namespace detail

// Returns the error of a failed Result from the enclosing function, which returns a Result of
// any type; a success goes on to the next statement. An optional last argument gives the error
// context: a text put before it, or a function Error(Error).
//   VKT_TRY(file.write(text));
//   VKT_TRY(file.write(text), "Failed to collect network info: ");
#define VKT_TRY(expression, ...) \
  do { \
    if (auto vkt_try_result = (expression); !vkt_try_result) \
      return ::vkt::fail(::vkt::detail::forwarded(std::move(vkt_try_result).error() __VA_OPT__(, ) __VA_ARGS__)); \
  } while (false)

// The same for a Result that carries a value: on success the value is moved into `declaration`,
// which may declare a new variable in the enclosing scope.
//   VKT_TRY_ASSIGN(auto listing, platform::list_directory(folder));
//   VKT_TRY_ASSIGN(auto file, platform::OutputFile::create(path), "Failed to write the report: ");
#define VKT_TRY_ASSIGN(declaration, expression, ...) \
  VKT_TRY_ASSIGN_WITH(VKT_TRY_NAME(vkt_try_result_, __LINE__), declaration, expression __VA_OPT__(, ) __VA_ARGS__)

#define VKT_TRY_NAME(prefix, line) VKT_TRY_NAME_JOIN(prefix, line)
#define VKT_TRY_NAME_JOIN(prefix, line) prefix##line
#define VKT_TRY_ASSIGN_WITH(result, declaration, expression, ...) \
  auto result = (expression); \
  if (!result) return ::vkt::fail(::vkt::detail::forwarded(std::move(result).error() __VA_OPT__(, ) __VA_ARGS__)); \
  declaration = std::move(result).value()

// "The system message (os error N)", the form every operating-system error takes.
Error os_error(unsigned long code);
// os_error(GetLastError()), read before anything else can change it.
Error last_os_error();

}  // namespace vkt
