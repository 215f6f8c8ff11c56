// Whether the program has an administrator's rights is decided by the Administrators group in
// its own token, not by the token being elevated: an elevated Backup Operator is not an
// administrator. Under Wine every program runs as one administrator; what another token would
// answer is given through the membership check the function asks.
#include "platform/elevation.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "support/import_patch.h"

namespace vkt::platform {
namespace {

struct MembershipCheck {
  static std::optional<BOOL>& answer() {
    static std::optional<BOOL> value;
    return value;
  }
  static int& calls() {
    static int count = 0;
    return count;
  }
  static BOOL WINAPI check(HANDLE token, PSID sid, PBOOL member) {
    ++calls();
    // An impersonation copy of the process's own token, asked about the Administrators group.
    TOKEN_TYPE type{};
    DWORD size = 0;
    EXPECT_TRUE(token && GetTokenInformation(token, TokenType, &type, sizeof type, &size));
    EXPECT_EQ(type, TokenImpersonation);
    EXPECT_TRUE(IsWellKnownSid(sid, WinBuiltinAdministratorsSid));
    *member = *answer();
    return TRUE;
  }
};

TEST(Elevation, IsMembershipOfAdministratorsInTheProcessToken) {
  EXPECT_TRUE(is_elevated()) << "Wine's user is an administrator";
  for (const BOOL member : {FALSE, TRUE}) {
    SCOPED_TRACE(member ? "a member" : "elevated, but no member (a Backup Operator)");
    MembershipCheck::answer() = member;
    MembershipCheck::calls() = 0;
    const test::ImportPatch patch("CheckTokenMembership", reinterpret_cast<void*>(&MembershipCheck::check));
    ASSERT_TRUE(patch.patched());
    EXPECT_EQ(is_elevated(), member == TRUE);
    EXPECT_EQ(MembershipCheck::calls(), 1);
  }
}

}  // namespace
}  // namespace vkt::platform
