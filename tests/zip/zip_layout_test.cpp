// The archive's layout, read byte by byte: the classic form for everything that fits it, and
// ZIP64 exactly where a value does not (entry count, size hint, offsets), also at the edges.
// Outside readers check the same archives' content in check_archives.py.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "archive_layout.h"
#include "support/test_support.h"
#include "zip/zip_records.h"
#include "zip/zip_writer.h"

namespace {

using vkt::test::read_layout;
using vkt::test::read_text;
using vkt::test::TempDir;
namespace zip = vkt::zip;

constexpr std::uint32_t max_32 = 0xFFFFFFFF;
constexpr std::uint64_t gib = std::uint64_t{1} << 30;
const zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};
// The ZIP64 extra field of a local header that comes before the data: both sizes, zero.
const std::string zip64_local_extra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');

void expect_classic(const vkt::test::Layout& layout) {
  for (size_t i = 0; i < layout.central.size(); ++i) {
    SCOPED_TRACE(layout.central[i].name);
    EXPECT_EQ(layout.central[i].version, 20);
    EXPECT_EQ(layout.central[i].made_by, 0x0314);  // Unix, 2.0
    EXPECT_EQ(layout.central[i].extra, "");
    EXPECT_EQ(layout.local[i].version, 20);
    EXPECT_EQ(layout.local[i].extra, "");
    EXPECT_EQ(layout.local[i].fields, (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(layout.local[i].descriptor_size, 16u);
  }
}

TEST(ZipLayout, ASmallArchiveKeepsTheClassicForm) {
  TempDir dir;
  const auto path = dir / L"small.zip";
  std::string several_blocks;
  for (int i = 0; several_blocks.size() < 3 * 1024 * 1024; ++i)
    several_blocks += std::to_string(i * 7919) + " log line\n";
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->start_entry("a.txt", options));
    ASSERT_TRUE(archive->write("hello"));
    ASSERT_TRUE(archive->start_entry("日志/服务.log", options));
    ASSERT_TRUE(archive->write(several_blocks));
    ASSERT_TRUE(archive->start_entry("empty", options));
    ASSERT_TRUE(archive->finish());
  }
  const auto layout = read_layout(read_text(path));
  ASSERT_EQ(layout.problem, "");
  EXPECT_FALSE(layout.end.zip64);
  EXPECT_EQ(layout.end.count16, 3);
  ASSERT_EQ(layout.central.size(), 3u);
  EXPECT_EQ(layout.central[1].uncompressed, several_blocks.size());
  expect_classic(layout);
}

// The classic end record counts 65,535 entries; one more needs the ZIP64 end record, and the
// entries themselves stay classic.
TEST(ZipLayout, TheZip64EndRecordComesWithThe65536thEntry) {
  for (const std::uint64_t count : {0xFFFFull, 0x10000ull}) {
    SCOPED_TRACE(count);
    TempDir dir;
    const auto path = dir / L"many.zip";
    {
      auto archive = zip::ZipWriter::create(path, "pw", 1);
      ASSERT_TRUE(archive);
      for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(archive->start_entry(std::to_string(i), options)) << i;
      ASSERT_TRUE(archive->finish());
    }
    const auto layout = read_layout(read_text(path));
    ASSERT_EQ(layout.problem, "");
    EXPECT_EQ(layout.end.zip64, count > 0xFFFF);
    EXPECT_EQ(layout.end.count16, 0xFFFF);
    EXPECT_EQ(layout.end.count, count);
    ASSERT_EQ(layout.central.size(), count);
    EXPECT_EQ(layout.central.back().name, std::to_string(count - 1));
    expect_classic(layout);
  }
}

// Headers go out before the data: the size hint alone decides whether an entry has ZIP64
// sizes, whatever its data turns out to be.
TEST(ZipLayout, TheSizeHintChoosesZip64Sizes) {
  struct Case {
    std::uint64_t hint;
    bool zip64;
  };
  const Case cases[] = {{0, false}, {zip::zip64_size_hint - 1, false}, {zip::zip64_size_hint, true}, {5 * gib, true}};
  TempDir dir;
  const auto path = dir / L"hints.zip";
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    for (size_t i = 0; i < std::size(cases); ++i) {
      zip::EntryOptions hinted = options;
      hinted.size_hint = cases[i].hint;
      ASSERT_TRUE(archive->start_entry("entry" + std::to_string(i), hinted));
      ASSERT_TRUE(archive->write("data of entry " + std::to_string(i)));
    }
    ASSERT_TRUE(archive->finish());
  }
  const auto layout = read_layout(read_text(path));
  ASSERT_EQ(layout.problem, "");
  EXPECT_FALSE(layout.end.zip64);
  ASSERT_EQ(layout.central.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].hint);
    const auto& central = layout.central[i];
    const auto& local = layout.local[i];
    EXPECT_EQ(central.uncompressed, ("data of entry " + std::to_string(i)).size());
    if (!cases[i].zip64) {
      EXPECT_EQ(central.version, 20);
      EXPECT_EQ(central.extra, "");
      EXPECT_EQ(local.extra, "");
      EXPECT_EQ(local.descriptor_size, 16u);
      continue;
    }
    EXPECT_EQ(local.version, 45);
    EXPECT_EQ(local.fields, (std::array<std::uint32_t, 3>{0, max_32, max_32}));
    EXPECT_EQ(local.extra, zip64_local_extra);
    EXPECT_EQ(local.descriptor_size, 24u);
    EXPECT_EQ(central.version, 45);
    EXPECT_EQ(central.made_by, 0x032D);  // Unix, 4.5
    EXPECT_EQ(central.fields[0], max_32);
    EXPECT_EQ(central.fields[1], max_32);
    EXPECT_NE(central.fields[2], max_32);
    EXPECT_EQ(central.extra.size(), 20u);
  }
}

// A central record's ZIP64 extra field holds exactly the values its fields cannot, in the
// format's order; the edges are 0xFFFFFFFE (classic) and 0xFFFFFFFF (ZIP64).
TEST(ZipLayout, CentralRecordsMoveWhatOverflowsIntoTheZip64Field) {
  struct Case {
    const char* label;
    std::uint64_t uncompressed, compressed, offset;
    bool zip64_sizes;
    std::vector<std::uint64_t> extra;  // the ZIP64 values, in order
  };
  const Case cases[] = {
      {"all just below", max_32 - 1, max_32 - 1, max_32 - 1, false, {}},
      {"offset at 0xFFFFFFFF", 10, 22, max_32, false, {max_32}},
      {"offset past 4 GiB", 10, 22, 5 * gib, false, {5 * gib}},
      {"ZIP64 sizes, small", 10, 22, 100, true, {10, 22}},
      {"ZIP64 sizes and offset", 6 * gib, 6 * gib + 7, 5 * gib, true, {6 * gib, 6 * gib + 7, 5 * gib}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zip::EntryRecord entry = zip::make_entry_record("name", options, c.offset);
    entry.uncompressed = c.uncompressed;
    entry.compressed = c.compressed;
    entry.zip64_sizes = c.zip64_sizes;
    entry.crc = 0x12345678;
    zip::Bytes bytes;
    zip::append_central_directory(bytes, std::span(&entry, 1));
    const std::string text(bytes.begin(), bytes.end());
    size_t size = 0;
    const auto record = vkt::test::read_central_record(text, 0, &size);
    ASSERT_TRUE(record);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(record->uncompressed, c.uncompressed);
    EXPECT_EQ(record->compressed, c.compressed);
    EXPECT_EQ(record->offset, c.offset);
    EXPECT_EQ(record->crc, 0x12345678u);
    EXPECT_EQ(record->extra.size(), c.extra.empty() ? 0 : 4 + 8 * c.extra.size());
    for (size_t i = 0; i < c.extra.size(); ++i) {
      std::uint64_t value = 0;
      std::memcpy(&value, record->extra.data() + 4 + 8 * i, 8);
      EXPECT_EQ(value, c.extra[i]) << i;
    }
    const std::uint16_t version = c.extra.empty() ? 20 : 45;
    EXPECT_EQ(record->version, version);
    // The local header, written before the data, knows its offset too.
    zip::Bytes local;
    zip::append_local_header(local, entry);
    EXPECT_EQ(local[4] | local[5] << 8, version);
  }
}

TEST(ZipLayout, TheEndRecordsTurnZip64WhenAValueOverflows) {
  struct Case {
    const char* label;
    std::uint64_t count, size, offset;
    bool zip64;
  };
  const Case cases[] = {
      {"all just fits", 0xFFFF, max_32 - 1, max_32 - 1, false},
      {"65,536 entries", 0x10000, 100, 1000, true},
      {"directory of 0xFFFFFFFF bytes", 1, max_32, 1000, true},
      {"directory at 0xFFFFFFFF", 1, 100, max_32, true},
      {"directory past 4 GiB", 3, 100, 5 * gib, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zip::Bytes bytes;
    zip::append_end_records(bytes, c.count, c.size, c.offset);
    const auto end = vkt::test::read_end_records(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(end);
    EXPECT_EQ(bytes.size(), c.zip64 ? 22u + 76 : 22u);
    EXPECT_EQ(end->zip64, c.zip64);
    EXPECT_EQ(end->count, c.count);
    EXPECT_EQ(end->size, c.size);
    EXPECT_EQ(end->offset, c.offset);
    EXPECT_EQ(end->count16, std::min<std::uint64_t>(c.count, 0xFFFF));
    EXPECT_EQ(end->size32, c.size >= max_32 ? max_32 : c.size);
    EXPECT_EQ(end->offset32, c.offset >= max_32 ? max_32 : c.offset);
    if (c.zip64) {
      EXPECT_EQ(end->zip64_record_offset, c.offset + c.size);
    }
  }
}

// Without a hint an entry stays classic, so it cannot pass 4 GiB: the write that would take it
// there is refused, and the archive stays whole, with the data taken so far.
TEST(ZipLayout, AnEntryWithoutAHintIsRefusedBefore4GiB) {
  TempDir dir;
  const auto path = dir / L"big.zip";
  std::uint64_t offered = 0, last = 0;
  {
    auto archive = zip::ZipWriter::create(path, "pw");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->start_entry("zeros", options));
    const auto written = archive->write_from([&](unsigned char* into, size_t room) -> vkt::Result<size_t> {
      std::memset(into, 0, room);
      offered += room;
      last = room;
      return room;
    });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "ZIP entry reached 4 GiB without a size hint that announced it");
    ASSERT_TRUE(archive->start_entry("after.txt", options));
    ASSERT_TRUE(archive->write("after"));
    ASSERT_TRUE(archive->finish());
  }
  const auto layout = read_layout(read_text(path));
  ASSERT_EQ(layout.problem, "");
  ASSERT_EQ(layout.central.size(), 2u);
  EXPECT_EQ(layout.central[0].uncompressed, offered - last);
  EXPECT_LT(offered - last, max_32);
  EXPECT_GE(offered, max_32);
  expect_classic(layout);
}

}  // namespace
