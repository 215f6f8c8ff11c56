// Masking as entries are packed: the filter that an entry's first bytes choose, over many blocks
// on several threads, read back through the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "collector/entry_masking.h"
#include "support/test_support.h"
#include "zip/entry_reader.h"
#include "zip/input_file.h"
#include "zip/zip_directory.h"
#include "zip/zip_writer.h"

namespace vkt {
namespace {

std::string utf16le(std::string_view ascii) {
  std::string wide;
  for (const char c : ascii) wide += std::string{c, '\0'};
  return wide;
}

bool holds(std::string_view data, std::string_view ascii) {
  const auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const std::string haystack = lower(std::string(data));
  return haystack.find(lower(std::string(ascii))) != std::string::npos ||
         haystack.find(lower(utf16le(ascii))) != std::string::npos;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries read_all(const std::filesystem::path& path) {
  Entries read;
  auto file = zip::InputFile::open(path);
  EXPECT_TRUE(file);
  if (!file) return read;
  const auto directory = zip::read_directory(*file);
  auto reader = zip::EntryReader::create(*file, "pw");
  for (const auto& entry : directory->entries) {
    std::string data;
    const auto checked = reader->read(entry, [&](std::span<const unsigned char> piece) -> Result<void> {
      data.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return {};
    });
    EXPECT_TRUE(checked && checked->status == zip::EntryStatus::ok) << entry.name;
    read.emplace_back(entry.name, std::move(data));
  }
  return read;
}

TEST(EntryMasking, EachEntryIsMaskedAsItsFirstBytesSayAndOneValueHasOnePseudonymEverywhere) {
  const std::vector<privacy::Value> values = {{privacy::Kind::user, "alice.smith"},
                                              {privacy::Kind::host, "DESKTOP-7QX2K"},
                                              {privacy::Kind::identifier, "SN-0042-7781"}};
  const std::vector<unsigned char> key(32, 7);

  std::string log;  // more than two blocks, on two threads
  while (log.size() < 2'500'000)
    log += "User: alice.smith on desktop-7qx2k from 8.8.4.4, Windows 10.0.19041.1, ROOT\\WINEBUS\\1&2\n";
  std::string database("SQLite format 3\0\x10\0\x01\x01", 21);
  database += std::string(5000, '\0') + "SN-0042-7781" + std::string(300, '\x01') + utf16le("sn-0042-7781");
  const Entries written = {{"logs/alice.smith.log", log},
                           {"wide_bom.txt", "\xFF\xFE" + utf16le("Host=DESKTOP-7QX2K\r\n")},
                           {"wide.txt", utf16le("at DESKTOP-7QX2K: 8.8.4.4\r\n")},
                           {"db/cache.sqlite", database}};

  test::TempDir dir;
  auto masker = privacy::Masker::create(values, key);
  ASSERT_TRUE(masker);
  EntryMasking masking(std::move(*masker));
  {
    auto archive = zip::ZipWriter::create(dir / L"a.zip", "pw", 2);
    ASSERT_TRUE(archive);
    for (const auto& [name, data] : written) {
      zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};
      const std::string masked_name = masking.name(name);
      options.filter = masking.filter(masked_name);
      ASSERT_TRUE(archive->start_entry(masked_name, options));
      for (size_t at = 0; at < data.size(); at += 100'003) ASSERT_TRUE(archive->write(data.substr(at, 100'003)));
    }
    ASSERT_TRUE(archive->finish());
  }
  const Entries read = read_all(dir / L"a.zip");
  ASSERT_EQ(read.size(), written.size());

  const auto map = masking.map();
  const auto pseudonym_of = [&](std::string_view original) {
    const auto found = std::ranges::find_if(map, [&](const auto& entry) {
      return std::ranges::equal(entry.original, original, [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    return found == map.end() ? std::string() : found->pseudonym;
  };
  const std::string host = pseudonym_of("DESKTOP-7QX2K"), user = pseudonym_of("alice.smith");
  ASSERT_FALSE(host.empty());
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(read[0].first, "logs/" + user + ".log");
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(written[k].first);
    for (const auto personal : {"alice.smith", "DESKTOP-7QX2K", "8.8.4.4"}) EXPECT_FALSE(holds(read[k].second, personal)) << personal;
    EXPECT_TRUE(holds(read[k].second, host));
  }
  EXPECT_TRUE(holds(read[0].second, "Windows 10.0.19041.1, ROOT\\WINEBUS\\1&2\n"));
  EXPECT_EQ(std::ranges::count(read[0].second, '\n'), std::ranges::count(log, '\n'));
  EXPECT_TRUE(read[1].second.starts_with("\xFF\xFE" + utf16le("Host=")));
  EXPECT_EQ(read[3].second, database) << "a database is packed as it is";

  const MaskingTally tally = masking.tally();
  EXPECT_EQ(tally.masked, 3u);
  EXPECT_EQ(tally.scanned, 1u);
  ASSERT_EQ(tally.unmasked.size(), 1u);
  EXPECT_EQ(tally.unmasked[0].name, "db/cache.sqlite");
  EXPECT_EQ(tally.unmasked[0].values, 2u);
  EXPECT_GT(tally.counts[static_cast<size_t>(privacy::Kind::ipv4)], 0u);
}

}  // namespace
}  // namespace vkt
