#pragma once
// What the caller says about an entry besides its name: its time and its Unix mode.
#include <chrono>
#include <cstdint>

namespace vkt::zip {

struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The UTC calendar time of `when` in MS-DOS form; a year outside 1980..2107 becomes
// 1980-01-01 00:00:00.
DosDateTime to_dos_time(std::chrono::system_clock::time_point when);

struct EntryOptions {
  DosDateTime modified;
  std::uint32_t unix_mode = 0100755;  // regular file, rwxr-xr-x
};

}  // namespace vkt::zip
