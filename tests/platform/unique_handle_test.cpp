/*
 * Checks that owning handles give back what they hold exactly once, through scope exit, move,
 * reset or put. Closing a counted handle only adds to a counter, so a double close or a leak shows
 * as a wrong number. Real file handles and a reference-counting COM object then put the same rule
 * to the other two owners.
 */
#include <gtest/gtest.h>

#include <unknwn.h>

#include "platform/unique_handle.h"
#include "support/test_support.h"

namespace vkt::platform {
namespace {

// A "handle" that is the address of a counter: closing it counts, and leaves a last error behind
// as a failing close would.
void count_close(int* closes) {
  ++*closes;
  SetLastError(ERROR_INVALID_HANDLE);
}
using counted = unique_any<int*, count_close>;

TEST(UniqueAny, ClosesWhatItHoldsExactlyOnce) {
  struct Case {
    const char* what;
    void (*use)(int& first, int& second);
    int first_closes, second_closes;
  };
  const Case cases[] = {
      {"destroyed", [](int& a, int&) { counted owner(&a); }, 1, 0},
      {"moved into a new owner",
       [](int& a, int&) {
         counted owner(&a);
         counted other(std::move(owner));
         EXPECT_FALSE(owner);
         EXPECT_TRUE(other);
       },
       1, 0},
      {"moved over an owner that held another",
       [](int& a, int& b) {
         counted owner(&a), other(&b);
         other = std::move(owner);
         EXPECT_EQ(b, 1);
         EXPECT_EQ(other.get(), &a);
       },
       1, 1},
      {"released", [](int& a, int&) { EXPECT_EQ(counted(&a).release(), &a); }, 0, 0},
      {"reset to another",
       [](int& a, int& b) {
         counted owner(&a);
         owner.reset(&b);
         EXPECT_EQ(a, 1);
       },
       1, 1},
      {"filled through put",
       [](int& a, int& b) {
         counted owner(&a);
         // put closes the held a first, then gives the address of the emptied slot, so filling it
         // cannot lose a live handle. Whatever is written there belongs to the owner.
         int** slot = owner.put();
         EXPECT_EQ(a, 1);
         EXPECT_EQ(*slot, nullptr);
         *slot = &b;
         EXPECT_EQ(owner.get(), &b);
       },
       1, 1},
      {"never given anything", [](int&, int&) { counted owner; }, 0, 0},
  };
  for (const auto& c : cases) {
    int first = 0, second = 0;
    c.use(first, second);
    EXPECT_EQ(first, c.first_closes) << c.what;
    EXPECT_EQ(second, c.second_closes) << c.what;
  }
}

TEST(UniqueAny, ClosingKeepsTheThreadsLastError) {
  int closes = 0;
  {
    counted owner(&closes);
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  // Read before any EXPECT, since a check may itself change the last error. count_close has set
  // ERROR_INVALID_HANDLE, so the earlier value is here only if the owner restored it.
  const DWORD error = GetLastError();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(UniqueHfile, InvalidHandleValueMeansNoneAndARealHandleIsClosed) {
  test::TempDir dir;
  EXPECT_EQ(unique_hfile().get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(test::lock_file(dir / L"missing.txt"));
  EXPECT_FALSE(unique_hfile(nullptr));

  test::write_text(dir / L"f.txt", "x");
  unique_hfile held = test::lock_file(dir / L"f.txt");
  ASSERT_TRUE(held);
  unique_hfile copy;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), held.get(), GetCurrentProcess(), copy.put(), 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Both handles refer to one open file, whose share mode holds until the last of them closes, so
  // closing this one unlocks nothing yet.
  held.reset();
  EXPECT_FALSE(test::lock_file(dir / L"f.txt")) << "the copy still holds the file";
  copy.reset();
  EXPECT_TRUE(test::lock_file(dir / L"f.txt"));
}

// A COM object that counts its references.
class Counted final : public IUnknown {
 public:
  ULONG references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(ComPtr, ReachesTheObjectAndReleasesItsReferenceOnce) {
  Counted object;
  {
    // Taking a raw pointer adds no reference: first takes over the initial 1, AddRef makes it 2,
    // and second owns that one. The move keeps 2; moved and second then release one each, down to
    // 0.
    com_ptr<Counted> first(&object);
    EXPECT_EQ(first->AddRef(), 2u);
    com_ptr<Counted> second(&object);
    com_ptr<Counted> moved(std::move(first));
    EXPECT_EQ(object.references, 2u);
  }
  EXPECT_EQ(object.references, 0u);
}

}  // namespace
}  // namespace vkt::platform
