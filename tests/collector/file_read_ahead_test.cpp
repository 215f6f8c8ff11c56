// The profile's files read ahead on threads: each comes back in its order, a small one whole and
// a larger one opened at its start, or with why it cannot be packed, also when the packing
// takes none until the readers have filled every slot; a reader given up early stops its threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "collector/file_read_ahead.h"
#include "platform/files.h"
#include "support/import_patch.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

// Counts the threads inside a wait on a slim condition variable (through the import).
struct ConditionWaits {
  static std::atomic<int>& inside() {
    static std::atomic<int> count{0};
    return count;
  }
  static BOOL WINAPI sleep(CONDITION_VARIABLE* condition, SRWLOCK* lock, DWORD milliseconds, ULONG flags) {
    const auto original = test::system_function<decltype(SleepConditionVariableSRW)>("SleepConditionVariableSRW");
    ++inside();
    const BOOL woken = original(condition, lock, milliseconds, flags);
    --inside();
    return woken;
  }
};

TEST(FileReadAhead, EachFileComesBackInItsOrderWholeOrOpenedOrWithItsFailure) {
  test::TempDir dir;
  constexpr std::size_t limit = FileReadAhead::whole_up_to;
  // Sizes around the limit, many files (more than are held ahead), one missing, one held. Each
  // file has bytes of its own, and a file and the one a ring of slots later differ in size too,
  // so a file put in a slot that still holds another shows.
  static_assert(FileReadAhead::files_ahead % 5 != 0);
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 100; ++i) {
    const std::size_t sizes[] = {0, 1 + i, limit, limit + 1, 2 * limit};
    std::string content;
    while (content.size() < sizes[i % 5]) content += "file " + std::to_string(i) + ";";
    content.resize(sizes[i % 5]);
    contents.push_back(std::move(content));
    test::write_text(dir / (std::to_wstring(i) + L".bin"), contents.back());
  }
  ASSERT_TRUE(platform::delete_file(dir / L"7.bin"));
  const auto held = test::lock_file(dir / L"42.bin");
  ASSERT_TRUE(held);

  ConditionWaits::inside() = 0;
  const test::ImportPatch waits("SleepConditionVariableSRW", reinterpret_cast<void*>(&ConditionWaits::sleep));
  ASSERT_TRUE(waits.patched());
  FileReadAhead ahead(contents.size(), [&](std::size_t i) { return dir / (std::to_wstring(i) + L".bin"); });
  // Nothing is taken until both readers wait: every slot is then filled, and none twice.
  ASSERT_TRUE(test::wait_until([] { return ConditionWaits::inside() == 2; }, std::chrono::seconds(60)));
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    auto file = ahead.next();
    if (i == 7 || i == 42) {
      ASSERT_TRUE(file.failure);
      EXPECT_TRUE(file.failure->text.ends_with(i == 7 ? "(os error 2)" : "(os error 32)")) << file.failure->text;
      continue;
    }
    ASSERT_FALSE(file.failure) << file.failure->text;
    // Fatal: after a file in the wrong slot, a later one would be waited for in vain.
    ASSERT_EQ(file.size, contents[i].size());
    if (contents[i].size() <= limit) {
      EXPECT_FALSE(file.opened);
      ASSERT_TRUE(std::string(file.content.begin(), file.content.end()) == contents[i]);
      continue;
    }
    ASSERT_TRUE(file.opened);
    EXPECT_TRUE(file.content.empty());
    auto rest = file.opened->read_all();
    ASSERT_TRUE(rest);
    ASSERT_TRUE(*rest == contents[i]);
  }
}

TEST(FileReadAhead, AReaderGivenUpEarlyStopsItsThreads) {
  test::TempDir dir;
  for (int i = 0; i < 200; ++i) test::write_text(dir / (std::to_wstring(i) + L".txt"), std::to_string(i));
  for (const std::size_t taken : {0u, 1u, 50u}) {
    FileReadAhead ahead(200, [&](std::size_t i) { return dir / (std::to_wstring(i) + L".txt"); });
    for (std::size_t i = 0; i < taken; ++i) {
      const auto file = ahead.next();
      EXPECT_EQ(std::string(file.content.begin(), file.content.end()), std::to_string(i));
    }
  }  // each destructor returns: its threads were stopped and joined
}

}  // namespace
}  // namespace vkt
