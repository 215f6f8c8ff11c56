// The COM owner: the thread is in a single-threaded apartment while an owner lives, and out of
// COM again once the last owner has gone; an owner on a thread already in another apartment
// leaves that one alone.
#include "platform/com_apartment.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <optional>
#include <thread>

namespace vkt::platform {
namespace {

// What joining the multithreaded apartment answers: RPC_E_CHANGED_MODE while the thread is in a
// single-threaded one, S_OK when it is in none. Whatever joined is left again.
HRESULT try_multithreaded() {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(joined)) CoUninitialize();
  return joined;
}

TEST(ComApartment, HoldsASingleThreadedApartmentForItsLifeNestedOwnersIncluded) {
  std::thread([] {
    std::optional<ComApartment> outer(std::in_place);
    EXPECT_EQ(try_multithreaded(), RPC_E_CHANGED_MODE);
    {
      const ComApartment inner;
      EXPECT_EQ(try_multithreaded(), RPC_E_CHANGED_MODE);
    }
    EXPECT_EQ(try_multithreaded(), RPC_E_CHANGED_MODE) << "the outer owner still holds it";
    outer.reset();
    EXPECT_EQ(try_multithreaded(), S_OK) << "the thread has left COM";
  }).join();
}

TEST(ComApartment, LeavesAThreadInTheMultithreadedApartmentAsItWas) {
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    { const ComApartment refused; }
    // Still joined exactly once: one leave takes the thread out of COM.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(try_multithreaded(), S_OK);
  }).join();
}

}  // namespace
}  // namespace vkt::platform
