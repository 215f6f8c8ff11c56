#pragma once
// What the caller says about an entry besides its name: its time, its Unix mode and how large
// its data is expected to be.
#include <chrono>
#include <cstdint>
#include <memory>

#include "zip/block_filter.h"

namespace vkt::zip {

struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The UTC calendar time of `when` in MS-DOS form; a year outside 1980..2107 becomes
// 1980-01-01 00:00:00.
DosDateTime to_dos_time(std::chrono::system_clock::time_point when);

// A size hint from which an entry is written with ZIP64 sizes. An entry's headers go out before
// its data, so their form is chosen from the hint: below 4 GiB by a margin for Deflate's growth
// on incompressible data (under 0.1 %) and for a file that grows between its listing and its
// reading.
inline constexpr std::uint64_t zip64_size_hint = 0xF8000000;

struct EntryOptions {
  DosDateTime modified;
  std::uint32_t unix_mode = 0100755;  // regular file, rwxr-xr-x
  // The size the data is expected to have, such as a file's listed size; 0 when unknown. From
  // zip64_size_hint on, the entry has ZIP64 sizes; below, it keeps the classic form, and its
  // data must stay below 4 GiB (more fails the write rather than corrupt the archive).
  std::uint64_t size_hint = 0;
  // Where the central directory lists the entry: by ascending rank, entries of one rank in the
  // order they were started. An entry may so be written before others that it is listed after.
  std::uint32_t directory_rank = 0;
  // Rewrites the data as it is packed; none packs it as it comes.
  std::shared_ptr<BlockFilter> filter = nullptr;
};

}  // namespace vkt::zip
