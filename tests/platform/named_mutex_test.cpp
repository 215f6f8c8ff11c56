// The machine-wide mark of a running activity: one holder at a time; a holder whose thread
// ended without letting go blocks nobody.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <future>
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

}  // namespace
}  // namespace vkt::platform
