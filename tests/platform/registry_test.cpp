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

// Enumeration errors that Wine never gives at a single index, chosen per index: such an index is
// skipped and the rest still read, as the installed-software lookup and the installed-
// applications list require; only the end of the list and a key that is gone stop it.
TEST(RegistrySubkeys, AnIndexThatFailsIsSkipped) {
  test::ScopedHklmOverride hklm;
  test::create_key(L"Parent");
  auto key = RegistryKey::open(HKEY_LOCAL_MACHINE, L"Parent");
  ASSERT_TRUE(key) << key.error().text;
  struct Case {
    const char* name;
    std::vector<LSTATUS> answers;  // by index; ERROR_SUCCESS names the subkey "k" + index
    std::vector<std::wstring> expected;
  };
  const Case cases[] = {
      {"a failing index between two", {ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS}, {L"k0", L"k2"}},
      {"failing first and last", {ERROR_INVALID_DATA, ERROR_SUCCESS, ERROR_NOT_ENOUGH_MEMORY}, {L"k1"}},
      {"a name longer than the buffer", {ERROR_MORE_DATA, ERROR_SUCCESS}, {L"k1"}},
      {"several failing in a row", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS}, {L"k2"}},
      {"the key deleted meanwhile", {ERROR_SUCCESS, ERROR_KEY_DELETED, ERROR_SUCCESS}, {L"k0"}},
      {"a handle that is not valid", {ERROR_INVALID_HANDLE, ERROR_SUCCESS}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD asked_beyond_the_end = 0;
    std::vector<std::wstring> names;
    for (const auto& name : key->subkeys([&](HKEY, DWORD index, wchar_t* buffer, DWORD* length) -> LSTATUS {
           if (index >= c.answers.size()) {
             asked_beyond_the_end += index > c.answers.size();
             return ERROR_NO_MORE_ITEMS;
           }
           if (c.answers[index] != ERROR_SUCCESS) return c.answers[index];
           const std::wstring name = L"k" + std::to_wstring(index);
           name.copy(buffer, name.size());
           *length = static_cast<DWORD>(name.size());
           return ERROR_SUCCESS;
         }))
      names.push_back(name);
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(asked_beyond_the_end, 0u);  // ERROR_NO_MORE_ITEMS ends it
  }
}


// A 32-bit installer's keys are in the view that 32-bit programs see (for a 64-bit process,
// SOFTWARE\WOW6432Node); a key opened in that view opens its subkeys in that view too.
TEST(RegistryView, The32BitViewReadsWhat32BitInstallersWrite) {
  test::ScopedHklmOverride hklm;
  test::set_string(L"SOFTWARE\\Vendor", L"Where", L"64");
  test::set_string(L"SOFTWARE\\WOW6432Node\\Vendor", L"Where", L"32");
  test::set_string(L"SOFTWARE\\WOW6432Node\\Vendor\\Part", L"Where", L"32 part");
  const auto where = [](const Result<RegistryKey>& key) {
    return key ? key->read_string(L"Where").value_or("<no value>") : key.error().text;
  };
  EXPECT_EQ(where(RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor")), "64");
  EXPECT_EQ(where(RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", RegistryView::wow64_32)), "32");

  auto software = RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE", RegistryView::wow64_32);
  ASSERT_TRUE(software) << software.error().text;
  EXPECT_EQ(subkey_names(*software), std::vector<std::wstring>{L"Vendor"});
  auto vendor = software->open_subkey(L"Vendor");
  EXPECT_EQ(where(vendor), "32");
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->view(), RegistryView::wow64_32);
  EXPECT_EQ(where(vendor->open_subkey(L"Part")), "32 part");
  EXPECT_EQ(RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE")->view(), RegistryView::native);
}

}  // namespace
}  // namespace vkt::platform
