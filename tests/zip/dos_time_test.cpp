// The MS-DOS date and time of ZIP headers: UTC calendar fields, two-second steps, and
// 1980-01-01 00:00:00 for any year the format cannot hold.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <cstdint>

#include "zip/zip_writer.h"

namespace {

using namespace std::chrono;

struct DosCase {
  const char* label;
  system_clock::time_point when;
  std::uint16_t date;
  std::uint16_t time;
};

system_clock::time_point at(int y, unsigned m, unsigned d, int h, int mi, int s, milliseconds extra = {}) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s} + extra;
}

// Year 0 counted from 1980, month 1, day 1: 1 << 5 | 1 = 0x21.
constexpr std::uint16_t first_day = 0x0021;  // 1980-01-01

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DosCase;
// without it a failure would print the struct's raw bytes.
void PrintTo(const DosCase& c, std::ostream* os) { *os << c.label; }

class DosTime : public testing::TestWithParam<DosCase> {};

TEST_P(DosTime, MatchesTheTable) {
  const auto& c = GetParam();
  const auto dos = vkt::zip::to_dos_time(c.when);
  EXPECT_EQ(dos.date, c.date) << c.label;
  EXPECT_EQ(dos.time, c.time) << c.label;
}

// The first row by hand: the date is (2024 - 1980) << 9 | 2 << 5 | 29 = 0x585d, and the time is 13
// << 11 | 45 << 5 | 30 / 2 = 0x6daf. Second 31 also halves to 15, hence the same value in the next
// two rows. The year has seven bits, so 1980 + 127 = 2107 is the last that fits.
INSTANTIATE_TEST_SUITE_P(
    Table, DosTime,
    testing::Values(
        DosCase{"a normal date", at(2024, 2, 29, 13, 45, 30), 0x585d, 0x6daf},
        DosCase{"odd seconds round down", at(2024, 2, 29, 13, 45, 31), 0x585d, 0x6daf},
        DosCase{"milliseconds are dropped", at(2024, 2, 29, 13, 45, 31, milliseconds{999}), 0x585d, 0x6daf},
        DosCase{"the last moment of a year", at(2000, 12, 31, 23, 59, 59), 0x299f, 0xbf7d},
        DosCase{"1980 itself is kept", at(1980, 1, 1, 0, 0, 1), first_day, 0x0000},
        DosCase{"2107 is the last year", at(2107, 12, 31, 23, 59, 59), 0xff9f, 0xbf7d},
        DosCase{"1979 becomes 1980-01-01", at(1979, 12, 31, 23, 59, 59), first_day, 0x0000},
        DosCase{"2108 becomes 1980-01-01", at(2108, 1, 1, 0, 0, 0), first_day, 0x0000},
        DosCase{"the Unix epoch becomes 1980-01-01", at(1970, 1, 1, 12, 0, 0), first_day, 0x0000},
        DosCase{"before the epoch becomes 1980-01-01", at(1969, 7, 20, 20, 17, 40), first_day, 0x0000}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter name, and no name
      // twice, so labels must still differ once their other characters have become underscores.
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
