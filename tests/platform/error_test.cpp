// Error forwarding: a success goes on with its value, a failure leaves the function with the
// error as it was, or with the context put before it (the system code kept), or turned by a
// function; the expression is evaluated once either way.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace vkt {
namespace {

Result<std::unique_ptr<int>> made(int value, int& calls) {
  ++calls;
  if (value < 0) return fail(os_error(ERROR_ACCESS_DENIED));
  return std::make_unique<int>(value);  // move-only: bound by moving
}

Result<int> plain(int value, int& calls) {
  VKT_TRY_ASSIGN(auto owned, made(value, calls));
  return *owned + 1;
}

Result<int> with_text(int value, int& calls) {
  VKT_TRY_ASSIGN(const auto owned, made(value, calls), "Failed to make it: ");
  return *owned + 1;
}

Result<void> with_function(int value, int& calls) {
  int target = 0;
  VKT_TRY_ASSIGN(target, plain(value, calls), [](Error error) { return Error{"[" + error.text + "]", 7}; });
  VKT_TRY(with_text(target, calls), "unreached: ");
  return {};
}

TEST(ErrorForwarding, BindsTheValueOrLeavesWithTheErrorAsAsked) {
  const std::string denied = os_error(ERROR_ACCESS_DENIED).text;
  int calls = 0;

  EXPECT_EQ(plain(1, calls), 2);
  EXPECT_EQ(with_text(2, calls), 3);
  EXPECT_TRUE(with_function(3, calls));
  EXPECT_EQ(calls, 4) << "each expression once";

  calls = 0;
  const auto failed = plain(-1, calls);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, denied);
  EXPECT_EQ(failed.error().os_code, static_cast<unsigned long>(ERROR_ACCESS_DENIED));

  const auto context = with_text(-1, calls);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().text, "Failed to make it: " + denied);
  EXPECT_EQ(context.error().os_code, static_cast<unsigned long>(ERROR_ACCESS_DENIED)) << "the system code survives the context";

  const auto turned = with_function(-1, calls);
  ASSERT_FALSE(turned);
  EXPECT_EQ(turned.error().text, "[" + denied + "]");
  EXPECT_EQ(turned.error().os_code, 7u);
  EXPECT_EQ(calls, 3) << "a failure stops before the next step";
}

}  // namespace
}  // namespace vkt
