// How vkt-collect ends a run: repeated progress lines folded in plain output, and the summary of
// the archive in each output mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "texts/texts.h"
#include "tools/event_lines.h"
#include "tools/repeated_lines.h"
#include "tools/run_summary.h"

namespace vkt {
namespace {

// The plain lines, as a reader of `language` sees them, of the events that the filter lets through.
std::vector<std::string> shown(const std::vector<ProgressEvent>& events, std::string_view language = "en") {
  const TextTable texts = build_text_table();
  // One filter serves the whole list, because it has to remember the text of the line before.
  RepeatedLineFilter filter;
  std::vector<std::string> lines;
  for (const auto& event : events) {
    const auto line = event_line(event, OutputMode::lines, texts, language);
    // An event without a line never reaches the filter, so it cannot change what the next line is
    // compared with.
    if (line && filter.shows(*line)) lines.push_back(*line);
  }
  return lines;
}

ProgressEvent keyed(TextKey key, float progress, std::string argument = {}) {
  // The fixed words stand in none of the expected lines, so a test fails if the event's own text
  // is printed instead of the translated key.
  return ProgressEvent{"run's own words", progress, key, std::move(argument)};
}

// The fraction is left out of the comparison: 0.80, 0.81 and 0.85 with one text give a single
// line, which keeps the first fraction. Comparison reaches back one text, not over the whole run,
// so "Creating ZIP archive..." appears again once "Archive created" has come between. An empty
// text that opens the run must be shown as well, so a fresh filter has to tell "nothing shown yet"
// from "empty text shown".
TEST(RepeatedLines, ALineIsShownOnlyWhenItsTextChanges) {
  EXPECT_EQ(shown({{"Creating ZIP archive...", 0.8f},
                   {"Creating ZIP archive...", 0.81f},
                   {"Creating ZIP archive...", 0.85f},
                   {"Archive created", 0.9f},
                   {"Archive created", 0.9f},
                   {"Creating ZIP archive...", 0.9f}}),
            (std::vector<std::string>{"[0.80] Creating ZIP archive...\n", "[0.90] Archive created\n",
                                      "[0.90] Creating ZIP archive...\n"}));
  // The same fraction with another text, an empty text, and texts that only share a start.
  EXPECT_EQ(shown({{"", 0.1f}, {"", 0.2f}, {"Copying", 0.2f}, {"Copying AppData", 0.2f}, {"Copying", 0.3f}}),
            (std::vector<std::string>{"[0.10] \n", "[0.20] Copying\n", "[0.20] Copying AppData\n",
                                      "[0.30] Copying\n"}));
  EXPECT_EQ(shown({}), std::vector<std::string>{});
}

// What counts is the line as the reader sees it: the key in the reader's language with its value.
TEST(RepeatedLines, TranslatedLinesCompareAsShown) {
  // Five events give three lines: the second repeats the first apart from its fraction, the third
  // has another value in the same sentence, and the fifth repeats the fourth.
  EXPECT_EQ(shown({keyed(TextKey::listing_app_data, 0.2f, "Kelvorne"), keyed(TextKey::listing_app_data, 0.21f, "Kelvorne"),
                   keyed(TextKey::listing_app_data, 0.22f, "ORVYN"), keyed(TextKey::creating_archive, 0.8f),
                   keyed(TextKey::creating_archive, 0.85f)},
                  "zh"),
            (std::vector<std::string>{"[0.20] 正在列出 Kelvorne 的 AppData...\n", "[0.22] 正在列出 ORVYN 的 AppData...\n",
                                      "[0.80] 正在创建 ZIP 压缩包...\n"}));
}

TEST(RepeatedLines, LinesWithoutAFractionCompareWhole) {
  // The seven calls share this filter and each is judged against the one before, so their order is
  // part of the test.
  RepeatedLineFilter filter;
  EXPECT_TRUE(filter.shows("plain"));
  EXPECT_FALSE(filter.shows("plain"));
  // A line that opens with "[" but has no "]" carries no fraction to strip and is compared as it
  // stands.
  EXPECT_TRUE(filter.shows("[no closing bracket"));
  EXPECT_FALSE(filter.shows("[no closing bracket"));
  EXPECT_TRUE(filter.shows("[no closing brace")) << "differs from the line before, '[no closing bracket'";
  EXPECT_TRUE(filter.shows("[0.10] plain")) << "its text 'plain' differs from the line before, '[no closing brace'";
  EXPECT_FALSE(filter.shows("plain")) << "the same text as the line before, '[0.10] plain', without its fraction";
}

TEST(RunSummary, SizesInBytesAndBinaryUnits) {
  // The unit changes at exact powers of 1024, and the value is rounded to one decimal: 1,234,567 /
  // 1,048,576 is about 1.18 and prints as 1.2 MiB. TiB is the largest unit, so 3 << 50 becomes 3 *
  // 1024 = 3072.0 TiB. Commas group the byte count but not the scaled value. The ull suffix is
  // needed because shifts by 40 or 50 do not fit an int.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KiB (1,024 bytes)"},
      // Each unit from exactly its first byte on.
      {1ull << 20, "1.0 MiB (1,048,576 bytes)"},
      {1'234'567, "1.2 MiB (1,234,567 bytes)"},
      {1ull << 30, "1.0 GiB (1,073,741,824 bytes)"},
      {5ull << 30, "5.0 GiB (5,368,709,120 bytes)"},
      {1ull << 40, "1.0 TiB (1,099,511,627,776 bytes)"},
      {3ull << 50, "3072.0 TiB (3,377,699,720,527,872 bytes)"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(RunSummary, ClosingTextInEachMode) {
  // The quotes and backslashes in the path show which modes escape: JSON has to, the plain and
  // quiet outputs print the path as it is.
  const ArchiveSummary summary{"C:\\Users\\a \"b\"\\VKT_x_1_uins.zip", 1'234'567, 14, 2,
                               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
  // The outcome and the summary are separate arguments; the outcome decides between success and
  // error text, the summary supplies the details.
  const Result<std::string> done = summary.path;
  EXPECT_EQ(closing_text(done, summary, OutputMode::lines),
            "Archive: C:\\Users\\a \"b\"\\VKT_x_1_uins.zip\n"
            "Size:    1.2 MiB (1,234,567 bytes), 14 entries\n"
            "Issues:  2, listed in skipped_files.txt inside the archive\n"
            "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
            "Send this file to the support staff.\n");
  // Numbers are bare here, 1234567 without commas, unlike in the plain lines. In the raw literal
  // two backslashes are two characters, the JSON form of the single one in the path.
  EXPECT_EQ(closing_text(done, summary, OutputMode::json),
            R"({"event":"done","archive":"C:\\Users\\a \"b\"\\VKT_x_1_uins.zip","size":1234567,"entries":14,)"
            R"("issues":2,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","masked":false})"
            "\n");
  // Quiet mode leaves out size, issues and checksum, so that a script can take the whole output as
  // the path.
  EXPECT_EQ(closing_text(done, summary, OutputMode::quiet), summary.path + "\n");

  // Masked: how many values, and where their map lies (null where it could not be kept).
  ArchiveSummary masked = summary;
  // Works on a copy, so that the unmasked summary can still serve the checks further down.
  masked.masked = true;
  masked.masked_values = 57;
  masked.masking_map = "C:\\Users\\ana\\AppData\\Local\\VKTTools\\masking\\VKT_x_1_uins.map.json";
  // Matching the end is enough, as the lines before the checksum are compared in full above. It
  // also fixes where the two masking lines go: after the checksum and before the closing sentence.
  EXPECT_THAT(closing_text(done, masked, OutputMode::lines),
              testing::EndsWith("SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                                "Masked:  57 personal values\n"
                                "Map:     C:\\Users\\ana\\AppData\\Local\\VKTTools\\masking\\VKT_x_1_uins.map.json "
                                "(stays on this machine, to answer support's questions)\n"
                                "Send this file to the support staff.\n"));
  // The two extra members follow "masked":true; the unmasked object above ends at "masked":false
  // without them.
  EXPECT_THAT(closing_text(done, masked, OutputMode::json),
              testing::EndsWith(R"("masked":true,"masked_values":57,)"
                                R"("masking_map":"C:\\Users\\ana\\AppData\\Local\\VKTTools\\masking\\VKT_x_1_uins.map.json"})"
                                "\n"));
  // An empty path means there is no map: JSON keeps the member as null, while the plain output
  // drops its line.
  masked.masking_map.clear();
  EXPECT_THAT(closing_text(done, masked, OutputMode::json), testing::EndsWith(R"("masked_values":57,"masking_map":null})" "\n"));
  EXPECT_EQ(closing_text(done, masked, OutputMode::lines).find("Map:"), std::string::npos);

  ArchiveSummary clean = summary;
  // Zero issues print as the word "none", and the text must not send the reader to a list of
  // skipped files.
  clean.issues = 0;
  const std::string lines = closing_text(done, clean, OutputMode::lines);
  EXPECT_NE(lines.find("\nIssues:  none\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("skipped_files.txt"), std::string::npos) << lines;

  // A run that failed, even after its archive was complete (the clean-up after it), ends with
  // its error alone.
  const Result<std::string> failed = fail("Access is denied. (os error 5)");
  // The full summary is passed along with the failure, and nothing of it may appear in the output.
  for (const auto mode : {OutputMode::lines, OutputMode::quiet})
    EXPECT_EQ(closing_text(failed, summary, mode), "Access is denied. (os error 5)\n");
  // The delimiter j is needed because the message holds )" after "os error 5", which would end a
  // plain raw string there.
  EXPECT_EQ(closing_text(failed, summary, OutputMode::json),
            R"j({"event":"error","message":"Access is denied. (os error 5)"})j" "\n");
  // Success without a summary falls back to the bare path, even in the mode that otherwise prints
  // several lines.
  EXPECT_EQ(closing_text(done, std::nullopt, OutputMode::lines), summary.path + "\n");
}

}  // namespace
}  // namespace vkt
