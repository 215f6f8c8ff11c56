// Folder variables: only an absolute path counts; anything else would be resolved against the
// current folder, for an elevated program usually the system folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

TEST(FolderVariable, AValueThatIsNotAnAbsolutePathCountsAsUnset) {
  struct Case {
    std::optional<std::wstring> value;
    std::optional<std::string> expected;  // nothing: counts as unset
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {L"", std::nullopt},
      {L".", std::nullopt},
      {L"..\\Roaming", std::nullopt},
      {L"AppData\\Roaming", std::nullopt},
      {L"C:AppData", std::nullopt},       // relative to drive C's current folder
      {L"\\AppData", std::nullopt},       // relative to the current drive
      {L"C:\\Users\\Ann\\AppData\\Roaming", "C:\\Users\\Ann\\AppData\\Roaming"},
      {L"D:\\", "D:\\"},
      {L"\\\\server\\profiles\\ann", "\\\\server\\profiles\\ann"},
      {L"//server/profiles/ann", "//server/profiles/ann"},
      {L"\\\\?\\C:\\Users\\Ann", "\\\\?\\C:\\Users\\Ann"},
      {L"C:\\Users\\Аня\\数据", "C:\\Users\\Аня\\数据"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? to_utf8(*c.value) : "unset");
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
      test::ScopedEnv variable(name, c.value);
      const auto value = folder_var(name);
      EXPECT_EQ(folder_var_if_valid(name), c.expected) << name;
      if (c.expected) {
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(*value, *c.expected);
      } else {
        ASSERT_FALSE(value) << name;
        EXPECT_EQ(value.error().text, "environment variable not found");
      }
    }
  }
}

}  // namespace
}  // namespace vkt::platform
