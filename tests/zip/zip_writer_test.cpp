// The writer's failure behaviour: calls out of order, files that cannot be made or read, and
// the central directory that an unfinished archive still gets. Content and format are checked
// by other tools (check_archives.py).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "collector/archive.h"
#include "platform/unique_handle.h"
#include "test_support.h"
#include "zip/zip_writer.h"

namespace {

using vkt::test::read_text;
using vkt::test::TempDir;
using vkt::test::write_text;
namespace zip = vkt::zip;

const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};

std::uint32_t le(const std::string& bytes, size_t at, size_t size) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return v;
}

// The names in the central directory, found through the end record (the writer adds no comment).
std::vector<std::string> central_directory_names(const std::string& archive) {
  if (archive.size() < 22 || le(archive, archive.size() - 22, 4) != 0x06054b50) return {"<no end record>"};
  const size_t end = archive.size() - 22;
  const std::uint32_t count = le(archive, end + 10, 2);
  size_t at = le(archive, end + 16, 4);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (le(archive, at, 4) != 0x02014b50) return {"<bad central record>"};
    const size_t name_size = le(archive, at + 28, 2);
    const size_t extra = le(archive, at + 30, 2), comment = le(archive, at + 32, 2);
    names.push_back(archive.substr(at + 46, name_size));
    at += 46 + name_size + extra + comment;
  }
  return names;
}

TEST(ZipWriter, WriteWithoutAnEntryFails) {
  TempDir dir;
  auto archive = zip::ZipWriter::create(dir / L"a.zip", "pw");
  ASSERT_TRUE(archive);
  const auto written = archive->write("data");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "no ZIP entry has been started");
}

TEST(ZipWriter, CallsAfterFinishFailAndLeaveTheFileAsItWas) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->start_entry("one.txt", options));
    ASSERT_TRUE(archive->write("first entry"));
    ASSERT_TRUE(archive->finish());
    const std::string finished = read_text(path);
    EXPECT_EQ(central_directory_names(finished), std::vector<std::string>{"one.txt"});

    const auto started = archive->start_entry("two.txt", options);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, "the ZIP archive is already finished");
    EXPECT_FALSE(archive->write("more"));
    EXPECT_EQ(read_text(path), finished);
  }
  EXPECT_EQ(central_directory_names(read_text(path)), std::vector<std::string>{"one.txt"});
}

TEST(ZipWriter, CreatingInAMissingFolderFails) {
  TempDir dir;
  const auto archive = zip::ZipWriter::create(dir / L"missing" / L"a.zip", "pw");
  ASSERT_FALSE(archive);
  EXPECT_NE(archive.error().text.find("(os error 3)"), std::string::npos) << archive.error().text;
}

TEST(ZipWriter, AnUnfinishedArchiveGetsItsCentralDirectoryWhenDestroyed) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->start_entry("complete.txt", options));
    ASSERT_TRUE(archive->write("all of it"));
    ASSERT_TRUE(archive->start_entry("cut/short.txt", options));
    ASSERT_TRUE(archive->write("part of"));
  }
  EXPECT_EQ(central_directory_names(read_text(path)), (std::vector<std::string>{"complete.txt", "cut/short.txt"}));
}

// Without ZIP64 the end record counts entries in 16 bits: the entry after the 65,535th is
// refused, and the archive stays whole. (The 4 GiB limits would need 4 GiB of data.)
TEST(ZipWriter, RefusesMoreEntriesThanTheEndRecordCanCount) {
  TempDir dir;
  const auto path = dir / L"many.zip";
  {
    auto archive = zip::ZipWriter::create(path, "pw", 1);
    ASSERT_TRUE(archive);
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(archive->start_entry(std::to_string(i), options)) << i;
    const auto refused = archive->start_entry("one too many", options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "too many ZIP entries (ZIP64 is off)");
    ASSERT_TRUE(archive->finish());
  }
  const auto names = central_directory_names(read_text(path));
  ASSERT_EQ(names.size(), 0xFFFFu);
  EXPECT_EQ(names.front(), "0");
  EXPECT_EQ(names.back(), "65534");
}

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
    lock.reset(CreateFileW(bad.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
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
