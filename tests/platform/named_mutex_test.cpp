// The machine-wide mark of a running activity: one holder at a time; a holder whose thread
// ended without letting go blocks nobody.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vkt::platform {
namespace {

std::wstring unique_name(const wchar_t* label) {
  return std::wstring(L"VKTTools.Test.") + label + L"." + std::to_wstring(GetCurrentProcessId());
}

TEST(NamedMutex, OneHolderAtATimeAndFreeAgainOnceDropped) {
  const std::wstring name = unique_name(L"holders");
  std::promise<void> taken, done;
  std::thread first([&] {
    auto held = NamedMutex::try_take(name);
    EXPECT_TRUE(held && *held);
    taken.set_value();
    done.get_future().wait();
  });
  taken.get_future().wait();
  const auto second = NamedMutex::try_take(name);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_FALSE(*second) << "held by another thread";
  done.set_value();
  first.join();
  const auto third = NamedMutex::try_take(name);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third) << "free once its holder let go";
}

// A process that is killed, or a thread that ends, while it holds the mutex leaves it abandoned.
TEST(NamedMutex, AHolderThatEndedWithoutLettingGoBlocksNobody) {
  const std::wstring name = unique_name(L"abandoned");
  unique_handle kept;  // keeps the mutex in existence after its holder is gone
  std::thread([&] {
    kept.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    ASSERT_TRUE(kept);
    ASSERT_EQ(WaitForSingleObject(kept.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  }).join();
  const auto taken = NamedMutex::try_take(name);
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_TRUE(*taken);
}

// Elevated and unelevated runs, of any user, share the mutex: it carries its own access list
// rather than its creator's default one, which would shut the others out. Made by an elevated run
// (under Wine every program is one), it is owned by the Administrators group, an owner no
// standard user can give an object.
TEST(NamedMutex, IsCreatedWithAnAccessListForEveryAuthenticatedUserAndOwnedByAdministrators) {
  const std::wstring name = unique_name(L"descriptor");
  auto held = NamedMutex::try_take(name);
  ASSERT_TRUE(held && *held);
  const unique_handle reader(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(reader);
  PACL dacl = nullptr;
  PSID owner = nullptr;
  unique_localmem_descriptor descriptor;
  ASSERT_EQ(GetSecurityInfo(reader.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, descriptor.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  ASSERT_NE(dacl, nullptr);
  // Each entry's trustee as SDDL's two letters, and its rights with generic rights mapped.
  std::map<std::wstring, ACCESS_MASK> allowed;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    const PSID sid = &entry->SidStart;
    const auto is = [&](WELL_KNOWN_SID_TYPE type) {
      BYTE known[SECURITY_MAX_SID_SIZE];
      DWORD size = sizeof known;
      return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
    };
    ACCESS_MASK mask = entry->Mask;
    if (mask & GENERIC_ALL) mask = (mask & ~GENERIC_ALL) | MUTEX_ALL_ACCESS;
    const std::wstring who = is(WinBuiltinAdministratorsSid) ? L"BA"
                             : is(WinLocalSystemSid)         ? L"SY"
                             : is(WinAuthenticatedUserSid)   ? L"AU"
                                                             : L"other";
    allowed[who] |= mask;
  }
  EXPECT_EQ(allowed, (std::map<std::wstring, ACCESS_MASK>{{L"AU", SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL},
                                                          {L"BA", MUTEX_ALL_ACCESS},
                                                          {L"SY", MUTEX_ALL_ACCESS}}));
}

// Whoever can log on can make an object of the collection's name first. A mutex that refuses this
// program, an object of another kind, or a mutex whose owner no program of ours gives it is not a
// running collection, and is said to be something else; a mutex of ours that is held is one.
TEST(NamedMutex, ANameTakenBySomethingElseIsToldApartFromAHolderOfOurs) {
  // A mutex made with the descriptor of this SDDL text.
  const auto mutex_with = [](const wchar_t* sddl) {
    return [sddl](const std::wstring& name) {
      unique_localmem_descriptor descriptor;
      EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.put(), nullptr))
          << sddl;
      SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
      return unique_handle(CreateMutexW(&attributes, FALSE, name.c_str()));
    };
  };
  struct Case {
    const wchar_t* label;
    std::function<unique_handle(const std::wstring& name)> make;
    bool by_ours;
    std::string what;
  };
  const Case cases[] = {
      {L"refusing", mutex_with(L"D:"), false, "a mutex that refuses this program"},
      {L"event",
       [](const std::wstring& name) { return unique_handle(CreateEventW(nullptr, TRUE, FALSE, name.c_str())); }, false,
       "an object of another kind"},
      // Another user's: under Wine nothing stops this program from naming any owner.
      {L"foreign", mutex_with(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)"), false, "a mutex owned by S-1-5-21-1-2-3-1001"},
      // Made without a descriptor: under Wine such a mutex has no owner at all.
      {L"held",
       [](const std::wstring& name) { return unique_handle(CreateMutexW(nullptr, TRUE, name.c_str())); }, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label, c.label + wcslen(c.label)));
    const std::wstring name = unique_name(c.label);
    // Made and held on a thread of its own, which keeps it while this one tries.
    std::promise<void> made, done;
    std::thread maker([&] {
      const auto object = c.make(name);
      EXPECT_TRUE(object) << GetLastError();
      made.set_value();
      done.get_future().wait();
    });
    made.get_future().wait();
    const auto taken = NamedMutex::try_take(name);
    done.set_value();
    maker.join();
    ASSERT_TRUE(taken) << "no error of the run: " << taken.error().text;
    ASSERT_FALSE(*taken);
    EXPECT_EQ(taken->error().by_ours, c.by_ours);
    EXPECT_EQ(taken->error().what, c.what);
  }
}

// Under Wine every program runs as the same administrator: the owners of ours are named here.
TEST(NamedMutex, OwnersOfOursAreAdministratorsSystemAndThisProgramsUser) {
  const auto sid = [](const wchar_t* text) {
    PSID converted = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &converted)) << text;
    return std::unique_ptr<void, decltype(&LocalFree)>(converted, &LocalFree);
  };
  unique_handle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  std::vector<std::byte> user(256);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  EXPECT_TRUE(is_owner_of_ours(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  EXPECT_TRUE(is_owner_of_ours(sid(L"BA").get()));
  EXPECT_TRUE(is_owner_of_ours(sid(L"SY").get()));
  EXPECT_FALSE(is_owner_of_ours(sid(L"WD").get())) << "Everyone";
  EXPECT_FALSE(is_owner_of_ours(sid(L"BU").get())) << "Users";
  EXPECT_FALSE(is_owner_of_ours(sid(L"S-1-5-21-1-2-3-1001").get())) << "another user";
}

}  // namespace
}  // namespace vkt::platform
