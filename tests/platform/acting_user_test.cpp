// Acting as the user at the machine, and Windows' redirection guard.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "platform/acting_user.h"
#include "platform/interactive_user.h"
#include "platform/redirection_trust.h"
#include "platform/unique_handle.h"

namespace vkt::platform {
namespace {

bool thread_has_token() {
  unique_handle token;
  return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) != FALSE;
}

// The thread acts as the user for exactly the life of the object, and only that thread.
TEST(ActingAs, TheThreadActsAsTheUserWhileItLivesAndGoesBackAfter) {
  auto user = user_at_machine();
  ASSERT_TRUE(user && user->token) << (user ? "no token" : user.error().text);
  ASSERT_FALSE(thread_has_token());
  {
    const auto acting = ActingAs::begin(user->token->get());
    ASSERT_TRUE(acting) << acting.error().text;
    EXPECT_TRUE(thread_has_token());
    bool other_thread = true;
    std::thread([&] { other_thread = thread_has_token(); }).join();
    EXPECT_FALSE(other_thread);
  }
  EXPECT_FALSE(thread_has_token());
  // No token: the program itself.
  {
    const auto acting = ActingAs::begin(nullptr);
    ASSERT_TRUE(acting);
    EXPECT_FALSE(thread_has_token());
  }
  // What is no token cannot be acted as, and the work is not done.
  const unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool done = false;
  const auto refused = acting_as(event.get(), [&]() -> Result<void> {
    done = true;
    return {};
  });
  EXPECT_FALSE(refused);
  EXPECT_FALSE(done);
  EXPECT_FALSE(thread_has_token());
}

struct AskedPolicy {
  static PROCESS_MITIGATION_POLICY& policy() {
    static PROCESS_MITIGATION_POLICY asked{};
    return asked;
  }
  static DWORD& flags() {
    static DWORD asked = 0;
    return asked;
  }
  static BOOL WINAPI set(PROCESS_MITIGATION_POLICY policy, PVOID value, SIZE_T size) {
    AskedPolicy::policy() = policy;
    flags() = size == sizeof(DWORD) ? *static_cast<DWORD*>(value) : 0xFFFFFFFF;
    return TRUE;
  }
};

TEST(RedirectionTrust, EnforcementIsAskedForAndASystemWithoutItSaysSo) {
  ASSERT_TRUE(enforce_redirection_trust(&AskedPolicy::set));
  EXPECT_EQ(AskedPolicy::policy(), ProcessRedirectionTrustPolicy);
  EXPECT_EQ(AskedPolicy::flags(), 1u) << "EnforceRedirectionTrust alone, not only its audit";
  EXPECT_FALSE(enforce_redirection_trust(nullptr));
}

}  // namespace
}  // namespace vkt::platform
