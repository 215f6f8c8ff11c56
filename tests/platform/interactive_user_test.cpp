// The interactive user under Wine, where the program runs as the user at the desktop: that user
// is found and is the program's own, and known folders asked with that user's token are the
// program's own. Another user's folders go through the known-folders seam (collector tests).
#include <gtest/gtest.h>

#include "platform/interactive_user.h"
#include "platform/known_folders.h"

namespace vkt::platform {
namespace {

TEST(InteractiveUser, IsTheProgramsOwnUserWhenItRunsAtTheDesktop) {
  auto token = interactive_user_token();
  ASSERT_TRUE(token) << token.error().text;
  ASSERT_TRUE(*token);
  auto same = is_process_user(token->get());
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_TRUE(*same);
  EXPECT_NE(token_user_name(token->get()).find('\\'), std::string::npos) << token_user_name(token->get());

  auto other = other_interactive_user();
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_FALSE(*other) << "the same user counts as another";
}

TEST(InteractiveUser, ATokensFoldersAreThatUsersOwn) {
  auto token = interactive_user_token();
  ASSERT_TRUE(token) << token.error().text;
  const auto own_desktop = desktop_folder(), own_app_data = roaming_app_data_folder();
  ASSERT_TRUE(own_desktop && own_app_data);
  EXPECT_NE(*own_desktop, *own_app_data);
  const auto desktop = desktop_folder(token->get()), app_data = roaming_app_data_folder(token->get());
  ASSERT_TRUE(desktop) << desktop.error().text;
  ASSERT_TRUE(app_data) << app_data.error().text;
  EXPECT_EQ(*desktop, *own_desktop);
  EXPECT_EQ(*app_data, *own_app_data);
  EXPECT_EQ(own_desktop->filename(), L"Desktop");
}

TEST(InteractiveUser, ATokenWithoutItsUserIsAnError) {
  // A handle that is no token: the comparison fails rather than calling it the same user.
  const unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto same = is_process_user(event.get());
  ASSERT_FALSE(same);
  EXPECT_NE(same.error().os_code, 0u);
}

}  // namespace
}  // namespace vkt::platform
