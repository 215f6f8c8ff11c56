// Masking as entries are packed: the filter that an entry's first bytes choose, over many blocks
// on several threads, read back through the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "collector/archive_password.h"
#include "collector/entry_masking.h"
#include "platform/utf.h"
#include "privacy/text_units.h"
#include "support/archive_entry.h"
#include "support/test_support.h"
#include "support/zip_listing.h"
#include "zip/zip_writer.h"

namespace vkt {
namespace {

// Packs four entries through masking filters into an archive, reads them back and checks what was
// changed. The masker is built from known values and a key and then moved into the masking object,
// which gives each entry first its masked name and then its filter. Names, filters, map and tally
// come from that one object, so a value must have the same pseudonym in names and in contents.
// Searches cover plain and UTF-16LE text and ignore case.
std::string utf16le(std::string_view ascii) { return privacy::utf16le_from_utf8(ascii); }

bool holds(std::string_view data, std::string_view ascii) {
  const std::string haystack = platform::to_lower(data);
  return haystack.find(platform::to_lower(ascii)) != std::string::npos ||
         haystack.find(platform::to_lower(utf16le(ascii))) != std::string::npos;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(EntryMasking, EachEntryIsMaskedAsItsFirstBytesSayAndOneValueHasOnePseudonymEverywhere) {
  const std::vector<privacy::Value> values = {{privacy::Kind::user, "alice.smith"},
                                              {privacy::Kind::host, "DESKTOP-7QX2K"},
                                              {privacy::Kind::identifier, "SN-0042-7781"}};
  const std::vector<unsigned char> key(32, 7);

  std::string log;  // more than two blocks, on two threads
  while (log.size() < 2'500'000)
    log += "User: alice.smith on desktop-7qx2k from 8.8.4.4, Windows 10.0.19041.1, ROOT\\WINEBUS\\1&2\n";
  // The explicit length keeps the embedded NULs: 16 bytes up to the first NUL, four more, and the
  // literal's own terminator make 21.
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
    auto archive = zip::ZipWriter::create(dir / L"a.zip", std::string(archive_password()), 2);
    ASSERT_TRUE(archive);
    for (const auto& [name, data] : written) {
      zip::EntryOptions options{zip::to_dos_time(std::chrono::system_clock::now())};
      const std::string masked_name = masking.name(name);
      options.filter = masking.filter(masked_name);
      ASSERT_TRUE(archive->start_entry(masked_name, options));
      // Log lines are 88 bytes long and 100,003 leaves 35 over, so the cuts wander through the
      // line. The eighth falls at offset 16, just before the last letter of "alice.smith", and the
      // filter must still find the value.
      for (size_t at = 0; at < data.size(); at += 100'003) ASSERT_TRUE(archive->write(data.substr(at, 100'003)));
    }
    ASSERT_TRUE(archive->finish());
  }
  Entries read;
  for (const auto& name : test::central_directory_names(test::read_text(dir / L"a.zip")))
    read.emplace_back(name, test::archive_entry_text(dir / L"a.zip", name));
  ASSERT_EQ(read.size(), written.size());

  const auto map = masking.map();
  const auto pseudonym_of = [&](std::string_view original) {
    const auto found = std::ranges::find_if(map, [&](const auto& entry) {
      return std::ranges::equal(entry.original, original, [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    return found == map.end() ? std::string() : found->pseudonym;
  };
  const std::string host = pseudonym_of("DESKTOP-7QX2K"), user = pseudonym_of("alice.smith");
  // An empty pseudonym would be found in every text, which would make the later checks for the
  // host meaningless.
  ASSERT_FALSE(host.empty());
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(read[0].first, "logs/" + user + ".log");
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(written[k].first);
    for (const auto personal : {"alice.smith", "DESKTOP-7QX2K", "8.8.4.4"}) EXPECT_FALSE(holds(read[k].second, personal)) << personal;
    EXPECT_TRUE(holds(read[k].second, host));
  }
  // The version has four parts like an address, but 19041 exceeds 255, so it must be left alone.
  EXPECT_TRUE(holds(read[0].second, "Windows 10.0.19041.1, ROOT\\WINEBUS\\1&2\n"));
  EXPECT_EQ(std::ranges::count(read[0].second, '\n'), std::ranges::count(log, '\n'));
  EXPECT_TRUE(read[1].second.starts_with("\xFF\xFE" + utf16le("Host=")));
  EXPECT_EQ(read[3].second, database) << "a database is packed as it is";

  const MaskingTally tally = masking.tally();
  EXPECT_EQ(tally.masked, 3u);
  EXPECT_EQ(tally.scanned, 1u);
  ASSERT_EQ(tally.unmasked.size(), 1u);
  EXPECT_EQ(tally.unmasked[0].name, "db/cache.sqlite");
  // The database holds the identifier twice, once as ASCII and once as lower-case UTF-16LE; both
  // are counted although neither is replaced.
  EXPECT_EQ(tally.unmasked[0].values, 2u);
  EXPECT_GT(tally.counts[static_cast<size_t>(privacy::Kind::ipv4)], 0u);
}

}  // namespace
}  // namespace vkt
