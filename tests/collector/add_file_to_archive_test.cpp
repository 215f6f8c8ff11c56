// Adding a file to the collection archive when its source cannot be read.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "collector/archive.h"
#include "platform/unique_handle.h"
#include "support/test_support.h"
#include "support/zip_listing.h"
#include "zip/zip_writer.h"

namespace {

using vkt::test::central_directory_names;
using vkt::test::read_text;
using vkt::test::TempDir;
using vkt::test::write_text;
namespace zip = vkt::zip;

const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};

// The entry is started before its source is opened, so a source that cannot be opened still
// leaves its (empty) entry in the archive, and nothing after it.
struct UnreadableSource {
  const char* label;
  bool lock;  // held open without read sharing, else missing
  const char* os_error;
};

void PrintTo(const UnreadableSource& s, std::ostream* os) { *os << s.label; }

class AddFileFailure : public testing::TestWithParam<UnreadableSource> {};

TEST_P(AddFileFailure, KeepsTheStartedEntryAndReportsTheError) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  const auto good = dir / L"good.txt";
  const auto bad = dir / L"bad.txt";
  write_text(good, "readable");
  vkt::platform::unique_hfile lock;
  if (GetParam().lock) {
    write_text(bad, "locked away");
    lock = vkt::test::lock_file(bad);
    ASSERT_TRUE(lock);
  }
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(vkt::add_file_to_archive(*archive, good, "good.txt", options));
    const auto added = vkt::add_file_to_archive(*archive, bad, "bad.txt", options);
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().text.find(GetParam().os_error), std::string::npos) << added.error().text;
  }
  EXPECT_EQ(central_directory_names(read_text(path)), (std::vector<std::string>{"good.txt", "bad.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, AddFileFailure,
                         testing::Values(UnreadableSource{"missing", false, "(os error 2)"},
                                         UnreadableSource{"locked", true, "(os error 32)"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
