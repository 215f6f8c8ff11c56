#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/registry.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

std::vector<std::wstring> subkey_names(const RegistryKey& key) {
  std::vector<std::wstring> names;
  for (const auto& name : key.subkeys()) names.push_back(name);
  std::ranges::sort(names);
  return names;
}

TEST(RegistrySubkeys, ListsEachDirectSubkeyOnce) {
  test::ScopedHklmOverride hklm;
  const std::vector<std::wstring> cases[] = {{}, {L"only"}, {L"Alpha", L"beta", L"日志", L"Ж"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::wstring parent = L"Parent" + std::to_wstring(i);
    test::create_key(parent);
    for (const auto& name : cases[i]) test::create_key(parent + L"\\" + name + L"\\nested");
    auto key = RegistryKey::open(HKEY_LOCAL_MACHINE, parent);
    ASSERT_TRUE(key) << key.error().text;
    auto expected = cases[i];
    std::ranges::sort(expected);
    EXPECT_EQ(subkey_names(*key), expected) << i;
  }
}

TEST(RegistrySubkeys, AKeyDeletedWhileOpenEndsTheList) {
  test::ScopedHklmOverride hklm;
  test::create_key(L"Doomed\\a");
  test::create_key(L"Doomed\\b");
  auto key = RegistryKey::open(HKEY_LOCAL_MACHINE, L"Doomed");
  ASSERT_TRUE(key) << key.error().text;
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Doomed"), ERROR_SUCCESS);
  EXPECT_EQ(subkey_names(*key), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace vkt::platform
