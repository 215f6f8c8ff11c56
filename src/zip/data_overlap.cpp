#include "zip/data_overlap.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "zip/local_header.h"

namespace vkt::zip {
namespace {

std::string shown(const DirectoryEntry& entry) { return "\"" + entry.name + "\""; }

}  // namespace

Result<std::optional<std::string>> find_overlap(InputFile& file, const Directory& directory) {
  const auto& entries = directory.entries;
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::sort(order, {}, [&](size_t i) { return entries[i].local_offset; });
  std::uint64_t reach = 0;  // the furthest end of the data so far, and whose it is
  const DirectoryEntry* reaching = nullptr;
  for (const size_t i : order) {
    const DirectoryEntry& entry = entries[i];
    if (reaching && entry.local_offset < reach)
      return "the data of entries " + shown(*reaching) + " and " + shown(entry) + " overlap";
    VKT_TRY_ASSIGN(const LocalHeader header, read_local_header(file, entry));
    // A header that cannot be read is reported when its entry is read.
    if (header.data_offset == 0) continue;
    const std::uint64_t end = header.data_offset + std::min(entry.compressed, file.size());
    if (end > reach) reach = end, reaching = &entry;
  }
  if (reaching && reach > directory.start)
    return "the data of entry " + shown(*reaching) + " overlaps the central directory";
  return std::nullopt;
}

}  // namespace vkt::zip
