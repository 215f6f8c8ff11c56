// The manifest's text from a run's record: the agreed members in their order, a failed step with
// its error and the others without one, a program without an exit code as null, and UTC times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "collector/manifest.h"

namespace vkt {
namespace {

using namespace std::chrono;

// Adds the time of day to the days counted from the calendar date, with no time zone involved:
// utc(1970, 1, 1, 0, 0, 0) is the clock's zero. The date is not validated, so callers must pass
// one that exists.
sys_seconds utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Covers the clock's zero, a leap day's last second and a fraction: 41.999 seconds is written as
// 41, because rounding would name a second that had not yet come.
TEST(Manifest, TimesAreUtcInIso8601) {
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {utc(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
      {utc(2026, 12, 16, 19, 20, 41) + milliseconds{999}, "2026-12-16T19:20:41Z"},  // whole seconds, not rounded up
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(iso8601_utc(when), text);
}

// Compares the whole text at once, so a member that is moved, renamed, added or dropped fails the
// test, as does any change in spacing.
TEST(Manifest, MembersInTheAgreedOrder) {
  // The minor version is left at its default, which the expected text shows as 0.
  platform::WindowsVersion windows;
  windows.major = 10;
  windows.build = 19045;
  windows.architecture = "x64";
  // The timestamp and the start are the same instant: 1765870000 is 20438 days and 26800 seconds,
  // and 26800 seconds is 07:26:40. The tally's counts go by position: the 1st is user (2), the 6th
  // email (1), the 9th mac (3) and the 11th sid (1). The commands cover a normal end, a timeout,
  // an exit code above the signed 32-bit range, and a start that failed. Only the last has an
  // error text, and only there is the member written.
  ManifestRun run{.program = "vkt-collect.exe",
                  .version = "1.8.0",
                  .language = "ru",
                  .timestamp = 1765870000,
                  .started = utc(2025, 12, 16, 7, 26, 40),
                  .windows = windows,
                  .elevated = true,
                  .profile_of_other_user = false,
                  .targets = {{"kelvorne", "3.4.1", "C:\\Program Files\\Kelvorne"}},
                  .device_detected = false,
                  .privacy = {.level = "standard",
                              .source = "policy",
                              .key = "3f9a2c81d0e4b7a5",
                              .tally = {.counts = {2, 1, 0, 0, 0, 1, 0, 0, 3, 0, 1},
                                        .masked = 12,
                                        .scanned = 2,
                                        .unmasked = {{"Kelvorne/APPDATA/cache.sqlite", 4}}}},
                  .steps = {{"stop software", 0.41, StepOutcome::ok, {}},
                            {"Event Logs", 0.0, StepOutcome::failed, "Access is denied. (os error 5)"},
                            {"look for earlier packages", 0.0, StepOutcome::skipped, {}}},
                  .commands = {{"systeminfo.exe", {}, 1, 3.9, false, {}},
                               {"arp.exe", {"-a"}, std::nullopt, 120.0, true, {}},
                               {"x.exe", {"a \"b\""}, 3221225477ul, 0.001, false, {}},
                               {"y.exe", {}, std::nullopt, 0.0, false, {}, "Access is denied. (os error 5)"}},
                  .issues = {"ORVYN is not installed"}};
  // 5 << 32 is 21474836480, which does not fit in 32 bits, so a size narrowed on its way would
  // show. The second name checks that letters outside ASCII are written as they are, not as
  // escapes.
  const std::vector<zip::WrittenEntry> entries{{"installlocation.txt", 51, 2792104307u},
                                               {"Логи/日志.txt", std::uint64_t{5} << 32, 0}};
  // The raw strings need the delimiter j because the text itself contains a parenthesis followed
  // by a quote, as after "os error 5", which would end a plain raw string.
  EXPECT_EQ(manifest_json(run, utc(2025, 12, 16, 7, 26, 53), entries),
            R"j({"format":1,"program":"vkt-collect.exe","version":"1.8.0","language":"ru","timestamp":1765870000,)j"
            R"j("started":"2025-12-16T07:26:40Z","ended":"2025-12-16T07:26:53Z",)j"
            R"j("windows":{"major":10,"minor":0,"build":19045,"architecture":"x64","elevated":true,)j"
            R"j("profile_of_other_user":false},)j"
            R"j("targets":[{"key":"kelvorne","version":"3.4.1","install_location":"C:\\Program Files\\Kelvorne"}],)j"
            R"j("device_detected":false,)j"
            R"j("privacy":{"level":"standard","source":"policy","key":"3f9a2c81d0e4b7a5",)j"
            R"j("values":{"user":2,"host":1,"domain":0,"identifier":0,"word":0,"email":1,"ipv4":0,"ipv6":0,)j"
            R"j("mac":3,"duid":0,"sid":1},"entries":{"masked":12,"scanned":2},)j"
            R"j("scanned_only":[{"name":"Kelvorne/APPDATA/cache.sqlite","status":"not masked: 4 values"}]},)j"
            R"j("steps":[{"name":"stop software","seconds":0.41,"outcome":"ok"},)j"
            R"j({"name":"Event Logs","seconds":0,"outcome":"failed","error":"Access is denied. (os error 5)"},)j"
            R"j({"name":"look for earlier packages","seconds":0,"outcome":"skipped"}],)j"
            R"j("commands":[{"program":"systeminfo.exe","arguments":[],"exit_code":1,"seconds":3.9,"timed_out":false},)j"
            R"j({"program":"arp.exe","arguments":["-a"],"exit_code":null,"seconds":120,"timed_out":true},)j"
            R"j({"program":"x.exe","arguments":["a \"b\""],"exit_code":3221225477,"seconds":0.001,"timed_out":false},)j"
            R"j({"program":"y.exe","arguments":[],"exit_code":null,"seconds":0,"timed_out":false,)j"
            R"j("error":"Access is denied. (os error 5)"}],)j"
            R"j("entries":[{"name":"installlocation.txt","size":51,"crc32":2792104307},)j"
            R"j({"name":"Логи/日志.txt","size":21474836480,"crc32":0}],)j"
            R"j("issues":["ORVYN is not installed"]})j");
  // The expected version comes from the build as a macro, so it is not kept a second time here.
  EXPECT_EQ(program_version(), VKT_EXPECTED_VERSION);
}

// Nothing masked: only the level and what chose it, no key and no counts.
TEST(Manifest, AnUnmaskedPackageSaysWhoChoseSo) {
  // Everything but the privacy part stays at its defaults, since only that part is checked.
  ManifestRun run{};
  run.privacy = {.level = "off", .source = "command line", .key = {}, .tally = {}};
  // The neighbours on both sides belong to the pattern: they show that the privacy object closes
  // right after its source, with no empty key, counts or list in it.
  EXPECT_THAT(manifest_json(run, utc(2025, 12, 16, 7, 26, 53), {}),
              testing::HasSubstr(R"("device_detected":false,"privacy":{"level":"off","source":"command line"},"steps")"));
}

}  // namespace
}  // namespace vkt
