// The machine-wide mark of a running activity: one holder at a time; a holder whose thread
// ended without letting go blocks nobody.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <future>
#include <map>
#include <string>
#include <thread>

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
// rather than its creator's default one, which would shut the others out.
TEST(NamedMutex, IsCreatedWithAnAccessListForEveryAuthenticatedUser) {
  const std::wstring name = unique_name(L"descriptor");
  auto held = NamedMutex::try_take(name);
  ASSERT_TRUE(held && *held);
  const unique_handle reader(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(reader);
  PACL dacl = nullptr;
  unique_localmem_descriptor descriptor;
  ASSERT_EQ(GetSecurityInfo(reader.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, descriptor.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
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
  EXPECT_EQ(allowed, (std::map<std::wstring, ACCESS_MASK>{
                         {L"AU", SYNCHRONIZE | MUTEX_MODIFY_STATE}, {L"BA", MUTEX_ALL_ACCESS}, {L"SY", MUTEX_ALL_ACCESS}}));
}

// A mutex of that name that refuses this program (an older elevated collection's, or one made to
// keep collections out) means no collection can run now: the run says another is running.
TEST(NamedMutex, AMutexThatRefusesThisProgramCountsAsHeld) {
  const std::wstring name = unique_name(L"refusing");
  unique_localmem_descriptor nobody;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, nobody.put(), nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody.get(), FALSE};
  const unique_handle squatter(CreateMutexW(&attributes, FALSE, name.c_str()));
  ASSERT_TRUE(squatter);
  const auto taken = NamedMutex::try_take(name);
  ASSERT_TRUE(taken) << "refused access is no error of the run: " << taken.error().text;
  EXPECT_FALSE(*taken);
}

}  // namespace
}  // namespace vkt::platform
