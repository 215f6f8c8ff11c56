// The writer's failure behaviour: calls out of order, files that cannot be made or read, and
// the central directory that an unfinished archive still gets. The layout is checked in
// zip_layout_test.cpp, content and format by other tools (check_archives.py).
#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/zip_listing.h"
#include "zip/archive_file.h"
#include "zip/deflate_block.h"
#include "zip/entry_reader.h"
#include "zip/zip_writer.h"

namespace {

using vkt::test::central_directory_names;
using vkt::test::read_text;
using vkt::test::TempDir;
using vkt::test::write_text;
namespace zip = vkt::zip;

const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};

using Contents = std::vector<std::pair<std::string, std::string>>;

// Every entry of the archive decrypts with "pw", inflates, checks against its CRC and size, and
// holds what was written to it, in the order written.
void expect_reads_back(const std::filesystem::path& path, const Contents& contents) {
  auto file = zip::InputFile::open(path);
  ASSERT_TRUE(file);
  const auto directory = zip::read_directory(*file);
  ASSERT_TRUE(directory);
  ASSERT_EQ(directory->entries.size(), contents.size());
  auto reader = zip::EntryReader::create(*file, "pw");
  ASSERT_TRUE(reader);
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string data;
    const auto checked =
        reader->read(directory->entries[i], [&](std::span<const unsigned char> piece) -> vkt::Result<void> {
          data.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          return {};
        });
    ASSERT_TRUE(checked);
    EXPECT_EQ(directory->entries[i].name, contents[i].first);
    EXPECT_EQ(checked->status, zip::EntryStatus::ok) << contents[i].first << ": " << checked->detail;
    EXPECT_TRUE(data == contents[i].second) << contents[i].first;
  }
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

// What the manifest and the run's summary take from the writer: every entry as the central
// directory lists it, while the archive is still open, and the size and SHA-256 of the bytes
// that reached the file.
TEST(ZipWriter, TellsItsEntriesAndTheDigestOfTheFileItWrote) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  auto archive = zip::ZipWriter::create(path, "pw", 2);
  ASSERT_TRUE(archive);
  // Several pieces of 1 MiB, so that compressed blocks are still queued when the entries are asked for.
  std::string large;
  for (std::uint32_t x = 1; large.size() < 3'500'000; x = x * 1103515245u + 12345u) large += static_cast<char>(x >> 16);
  const std::vector<std::pair<std::string, std::string>> contents{
      {"empty.txt", ""}, {"Папка/日志.txt", "non-ASCII name"}, {"large.bin", large}};
  for (const auto& [name, bytes] : contents) {
    ASSERT_TRUE(archive->start_entry(name, options));
    ASSERT_TRUE(archive->write(bytes));
  }
  const auto listed = archive->written_entries();
  ASSERT_TRUE(listed) << listed.error().text;
  ASSERT_EQ(listed->size(), contents.size());
  for (size_t i = 0; i < contents.size(); ++i) {
    const auto& [name, bytes] = contents[i];
    EXPECT_EQ((*listed)[i].name, name);
    EXPECT_EQ((*listed)[i].size, bytes.size()) << name;
    EXPECT_EQ((*listed)[i].crc32, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())))
        << name;
  }
  ASSERT_TRUE(archive->start_entry("after.txt", options));
  ASSERT_TRUE(archive->write("written after the listing"));
  const auto finished = archive->finish();
  ASSERT_TRUE(finished) << finished.error().text;

  const std::string file = read_text(path);
  EXPECT_EQ(central_directory_names(file),
            (std::vector<std::string>{"empty.txt", "Папка/日志.txt", "large.bin", "after.txt"}));
  EXPECT_EQ(finished->entries, 4u);
  EXPECT_EQ(finished->size, file.size());
  zip::Sha256 sha;
  sha.update(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  EXPECT_EQ(zip::to_hex(finished->sha256), zip::to_hex(sha.finish()));
  EXPECT_FALSE(archive->written_entries()) << "the archive is finished";
  EXPECT_FALSE(archive->finish()) << "finished once";
}

// A source that fails while it is read is left out: with blocks of it still queued at the workers
// (and one entry left out before anything of it was written), every other entry reads back whole,
// in order, and the listing and the central directory agree on what is in the archive.
TEST(ZipWriter, AnEntryLeftOutIsNeitherListedNorInTheCentralDirectory) {
  std::string large;
  for (std::uint32_t x = 7; large.size() < 3'000'000; x = x * 1103515245u + 12345u) large += static_cast<char>(x >> 16);
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    const auto path = dir / L"a.zip";
    auto archive = zip::ZipWriter::create(path, "pw", threads);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(archive->leave_out_entry()) << "no entry started";
    ASSERT_TRUE(archive->start_entry("before.txt", options));
    ASSERT_TRUE(archive->write("kept"));
    ASSERT_TRUE(archive->start_entry("cut.bin", options));
    ASSERT_TRUE(archive->write(large));
    ASSERT_TRUE(archive->leave_out_entry());
    ASSERT_TRUE(archive->start_entry("nothing yet.txt", options));
    ASSERT_TRUE(archive->leave_out_entry());
    ASSERT_TRUE(archive->start_entry("after.bin", options));
    ASSERT_TRUE(archive->write(large.substr(0, 1'500'000)));
    const auto listed = archive->written_entries();
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& entry : *listed) names.emplace_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"before.txt", "after.bin"}));
    const auto finished = archive->finish();
    ASSERT_TRUE(finished) << finished.error().text;
    EXPECT_EQ(finished->entries, 2u);
    expect_reads_back(path, {{"before.txt", "kept"}, {"after.bin", large.substr(0, 1'500'000)}});
  }
}

// An entry may be written before entries it is listed after: the central directory (and what the
// writer tells of its entries) goes by rank, in the order written within a rank, while the data
// stay where they were written. Left-out entries are dropped whatever their rank.
TEST(ZipWriter, EntriesAreListedByRankWhereverTheirDataLie) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  auto archive = zip::ZipWriter::create(path, "pw", 2);
  ASSERT_TRUE(archive);
  const std::vector<std::pair<std::string, std::uint32_t>> written = {
      {"b1", 2}, {"b2", 2}, {"gone", 1}, {"a1", 0}, {"c", 3}, {"a2", 0}, {"b0", 1}};
  for (const auto& [name, rank] : written) {
    zip::EntryOptions ranked = options;
    ranked.directory_rank = rank;
    ASSERT_TRUE(archive->start_entry(name, ranked));
    ASSERT_TRUE(archive->write("data of " + name));
    if (name == "gone") {
      ASSERT_TRUE(archive->leave_out_entry());
    }
  }
  const auto listed = archive->written_entries();
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& entry : *listed) names.emplace_back(entry.name);
  const std::vector<std::string> by_rank = {"a1", "a2", "b0", "b1", "b2", "c"};
  EXPECT_EQ(names, by_rank);
  zip::EntryOptions last = options;
  last.directory_rank = 1;
  ASSERT_TRUE(archive->start_entry("b0 after", last));  // after the listing, still in its rank
  ASSERT_TRUE(archive->write("data of b0 after"));
  ASSERT_TRUE(archive->finish());

  EXPECT_EQ(central_directory_names(read_text(path)),
            (std::vector<std::string>{"a1", "a2", "b0", "b0 after", "b1", "b2", "c"}));
  EXPECT_EQ(vkt::test::names_in_file_order(read_text(path)),
            (std::vector<std::string>{"b1", "b2", "a1", "c", "a2", "b0", "b0 after"}));
  expect_reads_back(path, {{"a1", "data of a1"}, {"a2", "data of a2"}, {"b0", "data of b0"},
                           {"b0 after", "data of b0 after"}, {"b1", "data of b1"}, {"b2", "data of b2"},
                           {"c", "data of c"}});
}

// ZipCrypto runs through an entry's data in order, while its blocks are compressed side by side and
// finish out of order: here a quick stored block follows each slow compressed one, and a small
// last block is compressed on the writing thread while its predecessors are still at the workers.
// Every entry must decrypt, inflate and check against its CRC, whatever the number of threads.
TEST(ZipWriter, BlocksFinishedOutOfOrderAreEncryptedInTheirEntrysOrder) {
  const size_t mib = 1 << 20;
  std::uint32_t seed = 1;
  const auto random_bytes = [&](size_t size) {
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return out;
  };
  std::string text;
  for (int i = 0; text.size() < mib; ++i) text += "2026-12-17 INFO device " + std::to_string(i * 7919 % 1000) + " ready\n";
  text.resize(mib);
  Contents contents;
  for (int i = 0; i < 4; ++i) {
    std::string mixed;
    for (int block = 0; block < 3; ++block) mixed += text + random_bytes(mib);
    mixed += text.substr(0, 1000 + i);
    contents.emplace_back("mixed_" + std::to_string(i) + ".bin", std::move(mixed));
    contents.emplace_back("small_" + std::to_string(i) + ".txt", text.substr(0, 100 * i));
  }

  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TempDir dir;
    const auto path = dir / L"a.zip";
    {
      auto archive = zip::ZipWriter::create(path, "pw", threads);
      ASSERT_TRUE(archive);
      for (const auto& [name, bytes] : contents) {
        ASSERT_TRUE(archive->start_entry(name, options));
        ASSERT_TRUE(archive->write(bytes));
      }
      ASSERT_TRUE(archive->finish());
    }
    expect_reads_back(path, contents);
  }
}

// Runs `work` on a thread of its own and tells whether it ended within the limit. Work that
// hangs is left behind with everything it holds, so that the test fails instead of hanging.
bool ends_within(std::chrono::seconds limit, std::function<void()> work) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread([ended, work = std::move(work)] {
    work();
    ended->store(true);
  }).detach();
  return vkt::test::wait_until([&] { return ended->load(); }, limit);
}

// An entry of one full block (1 MiB, compressed by a worker) and a tail below the size that is
// handed over (32 KiB, compressed on the writing thread at once). The tail is ready first but
// must be encrypted after the full block: encrypted out of turn, the full block waits forever
// for its turn, and the writer with it. Several such entries in a row, with two threads and more.
TEST(ZipWriter, AFullBlockAndASmallTailAreWrittenWholeWithWorkers) {
  const size_t block = 1 << 20, handed_over = 32 * 1024;
  std::string text;
  for (int i = 0; text.size() < block + handed_over; ++i)
    text += "device " + std::to_string(i * 7919 % 10007) + " ready\n";
  Contents contents;
  for (const size_t tail : {size_t{1}, size_t{1000}, handed_over - 1})
    contents.emplace_back("tail_" + std::to_string(tail) + ".log", text.substr(0, block + tail));

  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Owned by the work: a hung writer keeps its folder and its file.
    const auto dir = std::make_shared<TempDir>();
    const auto path = *dir / L"a.zip";
    const auto outcome = std::make_shared<std::string>();
    const bool ended = ends_within(std::chrono::seconds(60), [dir, path, contents, threads, outcome] {
      auto archive = zip::ZipWriter::create(path, "pw", threads);
      if (!archive) return void(*outcome = archive.error().text);
      for (const auto& [name, bytes] : contents) {
        auto written = archive->start_entry(name, options);
        if (written) written = archive->write(bytes);
        if (!written) return void(*outcome = written.error().text);
      }
      if (auto finished = archive->finish(); !finished) *outcome = finished.error().text;
    });
    ASSERT_TRUE(ended) << "the writer hangs";
    ASSERT_EQ(*outcome, "");
    expect_reads_back(path, contents);
  }
}

// The archive's bytes go out at their offsets while a thread of its own has the system put each
// 16 MiB on disk: a file of several such parts, appended in pieces of odd sizes, must hold every
// byte in order, with the digest of what it holds.
TEST(ArchiveFile, HoldsEveryByteInOrderWhileFlushedBehind) {
  TempDir dir;
  const auto path = dir / L"a.zip";
  std::string expected;
  {
    auto file = zip::ArchiveFile::create(path);
    ASSERT_TRUE(file);
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "nobody else may open it while it is written";
    std::uint32_t seed = 3;
    while (expected.size() < 50'000'000) {
      std::string piece(seed % 300'000, '\0');
      for (auto& c : piece) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
      ASSERT_TRUE(file->append(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()));
      expected += piece;
    }
    EXPECT_EQ(file->offset(), expected.size());
    ASSERT_TRUE(file->sync());
    file->close();
    zip::Sha256 sha;
    sha.update(reinterpret_cast<const unsigned char*>(expected.data()), expected.size());
    EXPECT_EQ(zip::to_hex(file->digest()), zip::to_hex(sha.finish()));
  }
  EXPECT_TRUE(read_text(path) == expected);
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

// After a failure the caller deletes the unfinished file: the writer holds it open, without
// sharing, until it is destroyed.
TEST(ZipWriter, ADestroyedWriterLeavesItsFileClosed) {
  TempDir dir;
  const auto path = dir / L"failed.zip";
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->start_entry("a.txt", options));
    const auto read =
        archive->write_from([](unsigned char*, size_t) -> vkt::Result<size_t> { return vkt::fail("cannot read"); });
    ASSERT_FALSE(read);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

}  // namespace

// Replaces every "secret" with a longer word, block by block, in blocks cut after a line end:
// what a masking filter does, on whichever thread compresses the block.
class SecretFilter final : public zip::BlockFilter {
 public:
  void begin(std::span<const unsigned char> start) override {
    begun.append(reinterpret_cast<const char*>(start.data()), std::min<size_t>(start.size(), 16));
  }
  size_t cut(std::span<const unsigned char> block) const override {
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    const size_t end = text.rfind('\n');
    return end == std::string_view::npos ? 0 : end + 1;
  }
  void rewrite(zip::ByteBuffer& block) const override {
    std::string text(reinterpret_cast<const char*>(block.data()), block.size());
    for (size_t at = text.find("secret"); at != std::string::npos; at = text.find("secret", at))
      text.replace(at, 6, "[withheld]");
    block.resize(text.size());
    std::memcpy(block.data(), text.data(), text.size());
  }
  std::string begun;
};

TEST(ZipWriter, AFilterRewritesEveryBlockCutWhereItSaysAndTheEntryHoldsTheRewrittenBytes) {
  // Lines of uneven length: a block of 1 MiB ends inside one of them unless it is cut.
  std::string text, expected;
  for (int line = 0; text.size() < 3'500'000; ++line) {
    const std::string head = "line " + std::to_string(line) + std::string(line % 37, '.');
    text += head + " secret\n";
    expected += head + " [withheld]\n";
  }
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    const auto path = dir / L"a.zip";
    auto filter = std::make_shared<SecretFilter>();
    {
      auto archive = zip::ZipWriter::create(path, "pw", threads);
      ASSERT_TRUE(archive);
      auto filtered = options;
      filtered.filter = filter;
      ASSERT_TRUE(archive->start_entry("big.log", filtered));
      for (size_t at = 0; at < text.size(); at += 65'521) ASSERT_TRUE(archive->write(text.substr(at, 65'521)));
      ASSERT_TRUE(archive->start_entry("small.log", filtered));
      ASSERT_TRUE(archive->write("one secret\n"));
      ASSERT_TRUE(archive->start_entry("plain.log", options));
      ASSERT_TRUE(archive->write("secret\n"));
      ASSERT_TRUE(archive->finish());
    }
    expect_reads_back(path, {{"big.log", expected}, {"small.log", "one [withheld]\n"}, {"plain.log", "secret\n"}});
    EXPECT_EQ(filter->begun, "line 0 secret\nlione secret\n");
  }
}
