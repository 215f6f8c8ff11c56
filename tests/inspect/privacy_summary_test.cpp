/*
 * Checks what an archive's summary says about masking, in its text and in the "privacy" member of
 * its JSON. Each case carries a manifest, or none, with the lines and the JSON expected from it.
 * The manifest is read, put into an Inspection and summarized, and both outputs are made from that
 * one summary. A faulty privacy record must show up as a problem in both while the rest of the
 * manifest stays readable.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "inspect/json_reader.h"
#include "inspect/manifest.h"
#include "inspect/summary_output.h"
#include "inspect/text_lines.h"
#include "sample_manifest.h"

namespace vkt::inspect {
namespace {

// The lines of the summary's text as "Privacy" heads them and as they go on below it.
std::string labelled(std::string_view value) { return "  Privacy         " + std::string(value); }
// The 18 spaces are as wide as the label with its indent, so the values line up.
std::string below(std::string_view value) { return std::string(18, ' ') + std::string(value); }

// Escapes quotes and backslashes and nothing else, which is enough for the problem texts used
// here. A text with control characters would not become valid JSON.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The "privacy" member of --json for a record that cannot be read.
std::string unreadable_json(std::string_view problem) {
  // One fault empties the whole record: level and source are null even where they could be read,
  // as with a negative count.
  return R"({"problem":)" + json_string(problem) + R"(,"level":null,"source":null,"masking":null})";
}

// The privacy member of masked_privacy with one piece of it replaced.
std::string masked_privacy_with(std::string_view from, std::string_view to) {
  // Needs the exact text of the record, spaces included, and replaces its first match. The shared
  // record itself stays unchanged.
  std::string text(masked_privacy);
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// One archive and what both outputs must say about it.
struct Case {
  std::string what;
  std::optional<std::string> manifest;  // none: an archive without one
  std::vector<std::string> text;        // the "Privacy" line and those below it
  std::string json;                     // the "privacy" member of --json
};

// Puts the broken record into an otherwise good manifest. The same problem text is expected in
// both outputs, with its quotes escaped in the JSON.
Case unreadable(std::string what, std::string privacy, std::string problem) {
  return {std::move(what), sample_manifest(privacy), {labelled("not readable: " + problem)}, unreadable_json(problem)};
}

// More entries packed as they are than a summary lists. The record is written compact, in the
// order --json gives it, so that its pieces serve both.
Case many_scanned_only(size_t count) {
  // With no kinds in "values" the text says "0 values" and lists none after it.
  const std::string masking = R"("key":"k","values":{},"entries":{"masked":0,"scanned":)" + std::to_string(count) + "}";
  std::vector<std::string> text = {labelled("masked (standard, chosen by policy), key k, 0 values; 0 entries masked, " +
                                            std::to_string(count) + " packed as they are")};
  std::string all, listed;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "Kelvorne/db/" + std::to_string(i) + ".sqlite";
    const std::string item = R"({"name":")" + name + R"(","status":"not masked: 1 values"})";
    all += (i ? "," : "") + item;
    // The manifest gets the item before this point, while the expected output stops growing at the
    // limit.
    if (i >= max_listed_scanned_only) continue;
    listed += (i ? "," : "") + item;
    text.push_back(below("packed as it is: " + name + " (not masked: 1 values)"));
  }
  // Needs a count above the limit, because the subtraction is unsigned and would wrap below it.
  // With the limit plus 7, the line says 7 more.
  text.push_back(below("\u2026 and " + std::to_string(count - max_listed_scanned_only) + " more packed as they are"));
  const std::string chosen = R"("level":"standard","source":"policy")";
  // The JSON shortens its list as the text does, but scanned_only_count still gives the full
  // count, so a reader can tell that entries were left out.
  return {"more entries packed as they are than are listed",
          sample_manifest("{" + chosen + "," + masking + R"(,"scanned_only":[)" + all + "]}"), std::move(text),
          R"({"problem":null,)" + chosen + R"(,"masking":{)" + masking + R"(,"scanned_only":[)" + listed +
              R"(],"scanned_only_count":)" + std::to_string(count) + "}}"};
}

// The summary of an archive whose manifest is `manifest`.
ArchiveSummary summary_of(const std::optional<std::string>& manifest) {
  // Built by hand, without an archive on disk; the name is the one field set when there is no
  // manifest.
  Inspection inspection;
  inspection.archive = "VKT_kelvorne_3.4.1_1765870000_uins.zip";
  if (manifest) {
    auto read = read_manifest(*manifest);
    EXPECT_TRUE(read) << "the privacy record's faults must leave the manifest readable: " << read.error().text;
    // Set apart from the manifest itself, since the summary words "no manifest" and "an older
    // package" differently.
    inspection.has_manifest = true;
    if (read) inspection.manifest = std::move(*read);
  }
  return summarize(inspection);
}

// The "Privacy" line of the summary's text and the lines below it.
std::vector<std::string> privacy_lines(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& line : lines_of(text)) {
    // Until the label is found, other lines are passed over. After it, indented lines belong to
    // the block, and the first line of another kind ends it.
    if (found.empty() ? line.starts_with(labelled("")) : line.starts_with(below("")))
      found.push_back(line);
    else if (!found.empty())
      break;
  }
  return found;
}

TEST(PrivacySummary, TextAndJsonTellHowThePackageWasMasked) {
  // 2^64 - 1, or 18446744073709551615, the upper bound that the messages about counts name.
  const std::string too_large = std::to_string(std::numeric_limits<std::uint64_t>::max());
  std::string many_kinds;
  // Runs up to and including the limit, so it makes one kind too many: k0 to k64 where 64 are
  // allowed.
  for (size_t i = 0; i <= max_privacy_kinds; ++i) many_kinds += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";

  const std::vector<Case> cases = {
      {"masked, kinds of none left out of the text",
       sample_manifest(),
       {labelled("masked (standard, chosen by build), key 3f9a2c81d0e4b7a5, 21 values: 3 user, 2 host, 1 domain, "
                 "4 identifier, 1 email, 2 ipv4, 5 mac, 1 duid, 2 sid; 120 entries masked, 3 packed as they are"),
        below("packed as it is: Kelvorne/APPDATA/db/cache.sqlite (not masked: 4 values)")},
       R"({"problem":null,"level":"standard","source":"build","masking":{"key":"3f9a2c81d0e4b7a5",)"
       R"("values":{"user":3,"host":2,"domain":1,"identifier":4,"word":0,"email":1,"ipv4":2,"ipv6":0,"mac":5,)"
       R"("duid":1,"sid":2},"entries":{"masked":120,"scanned":3},)"
       R"("scanned_only":[{"name":"Kelvorne/APPDATA/db/cache.sqlite","status":"not masked: 4 values"}],)"
       R"("scanned_only_count":1}})"},
      {"off",
       sample_manifest(R"({"level": "off", "source": "command line"})"),
       {labelled("not masked (off, chosen by command line)")},
       R"({"problem":null,"level":"off","source":"command line","masking":null})"},
      {"an older package", sample_manifest(std::nullopt), {labelled("not recorded (an older package)")}, "null"},
      {"no manifest", std::nullopt, {labelled("not recorded (no manifest)")}, "null"},
      // Neither a name nor the key can move the terminal's cursor or clear its screen; counts that
      // add up to 2^64 - 1 exactly are read.
      {"control characters, the largest total",
       sample_manifest(R"({"level": "standard", "source": "build", "key": "k\u001b[2J",)"
                       R"( "values": {"user": 18446744073709551614, "host": 1},)"
                       R"( "entries": {"masked": 0, "scanned": 1},)"
                       R"( "scanned_only": [{"name": "a\u0007\u009b31m.db\r\nPrivacy", "status": "x\u007f"}]})"),
       {labelled("masked (standard, chosen by build), key k\\x1b[2J, " + too_large +
                 " values: 18446744073709551614 user, 1 host; 0 entries masked, 1 packed as they are"),
        below("packed as it is: a\\x07\\x9b31m.db\\x0d\\x0aPrivacy (x\\x7f)")},
       R"({"problem":null,"level":"standard","source":"build","masking":{"key":"k\u001b[2J",)"
       R"("values":{"user":18446744073709551614,"host":1},"entries":{"masked":0,"scanned":1},)"
       R"("scanned_only":[{"name":"a\u0007)"
       "\u009b"
       R"(31m.db\u000d\u000aPrivacy","status":"x)"
       "\x7f"
       R"("}],"scanned_only_count":1}})"},
      many_scanned_only(max_listed_scanned_only + 7),
      unreadable("not an object", "[]", R"("privacy" is not an object)"),
      unreadable("level of another type", R"({"level": 1, "source": "build"})", R"("privacy.level" is not a string)"),
      unreadable("no source", R"({"level": "off"})", R"("privacy.source" is missing)"),
      unreadable("key of another type", masked_privacy_with(R"("3f9a2c81d0e4b7a5")", "null"),
                 R"("privacy.key" is not a string)"),
      unreadable("negative count", masked_privacy_with(R"("user": 3)", R"("user": -3)"),
                 R"("privacy.values.user" is not an integer from 0 to )" + too_large),
      unreadable("count past 64 bits", masked_privacy_with(R"("mac": 5)", R"("mac": 18446744073709551616)"),
                 R"("privacy.values.mac" is not an integer from 0 to )" + too_large),
      unreadable("counts that add up past 64 bits", masked_privacy_with(R"("sid": 2)", R"("sid": )" + too_large),
                 R"("privacy.values" add up to more than )" + too_large),
      unreadable("more kinds than any masking has",
                 masked_privacy_with(R"("user": 3, "host": 2, "domain": 1,)", many_kinds + ","),
                 R"("privacy.values" holds more than 64 members)"),
      unreadable("values not an object", masked_privacy_with(R"("values": {)", R"("values": [], "v": {)"),
                 R"("privacy.values" is not an object)"),
      unreadable("entries missing", masked_privacy_with(R"("entries")", R"("files")"),
                 R"("privacy.entries" is missing)"),
      unreadable("entry count of another type", masked_privacy_with(R"("scanned": 3)", R"("scanned": "3")"),
                 R"("privacy.entries.scanned" is not an integer from 0 to )" + too_large),
      unreadable("scanned_only not an array",
                 masked_privacy_with(R"("scanned_only": [)", R"("scanned_only": "none", "listed": [)"),
                 R"("privacy.scanned_only" is not an array)"),
      unreadable("a scanned_only item not an object", masked_privacy_with(R"([{"name")", R"(["x", {"name")"),
                 R"("privacy.scanned_only[0]" is not an object)"),
      unreadable("a name of another type",
                 masked_privacy_with(R"("Kelvorne/APPDATA/db/cache.sqlite")", R"(["cache.sqlite"])"),
                 R"("privacy.scanned_only[0].name" is not a string)"),
  };
  for (const auto& c : cases) {
    // Names the case in each failure below, as the checks are the same for all of them.
    SCOPED_TRACE(c.what);
    const ArchiveSummary summary = summary_of(c.manifest);
    if (c.manifest) {
      // Shows that the rest of the manifest reached the summary, even beside a privacy record that
      // cannot be read.
      EXPECT_EQ(summary.program, "vkt-collect.exe");
    }
    // Compares the whole block, so a line too many fails as well as a missing one.
    EXPECT_EQ(privacy_lines(summary_text(summary)), c.text);
    // Reading the output back proves it is valid JSON and gives a compact form to compare,
    // whatever spacing the summary uses.
    const auto json = parse_json(summary_json(summary));
    ASSERT_TRUE(json) << json.error().text;
    const JsonValue* privacy = json->find("privacy");
    // The member has to be there even when nothing was recorded; its value is then null, which is
    // not the same as a missing member.
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->text(), c.json);
  }
}

}  // namespace
}  // namespace vkt::inspect
