// The profile's files read ahead on threads: each comes back in its order, a small one whole and
// a larger one opened at its start, or with why it cannot be packed; a reader given up early
// stops its threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/file_read_ahead.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace vkt {
namespace {

namespace fs = std::filesystem;

TEST(FileReadAhead, EachFileComesBackInItsOrderWholeOrOpenedOrWithItsFailure) {
  test::TempDir dir;
  constexpr std::size_t limit = FileReadAhead::whole_up_to;
  // Sizes around the limit, many files (more than are held ahead), one missing, one held.
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 100; ++i) {
    const std::size_t size = i % 4 == 0 ? 0 : i % 4 == 1 ? 1 + i : i % 4 == 2 ? limit : limit + 1;
    contents.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    test::write_text(dir / (std::to_wstring(i) + L".bin"), contents.back());
  }
  ASSERT_TRUE(platform::delete_file(dir / L"7.bin"));
  const auto held = test::lock_file(dir / L"42.bin");
  ASSERT_TRUE(held);

  FileReadAhead ahead(contents.size(), [&](std::size_t i) { return dir / (std::to_wstring(i) + L".bin"); });
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    auto file = ahead.next();
    if (i == 7 || i == 42) {
      ASSERT_TRUE(file.failure);
      EXPECT_TRUE(file.failure->text.ends_with(i == 7 ? "(os error 2)" : "(os error 32)")) << file.failure->text;
      continue;
    }
    ASSERT_FALSE(file.failure) << file.failure->text;
    EXPECT_EQ(file.size, contents[i].size());
    if (contents[i].size() <= limit) {
      EXPECT_FALSE(file.opened);
      EXPECT_TRUE(std::string(file.content.begin(), file.content.end()) == contents[i]);
      continue;
    }
    ASSERT_TRUE(file.opened);
    EXPECT_TRUE(file.content.empty());
    auto rest = file.opened->read_all();
    ASSERT_TRUE(rest);
    EXPECT_TRUE(*rest == contents[i]);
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
