#pragma once
// The files below a folder as one walk found them, to be packed later from where they lie.
// Paths are kept relative, as plain text: a path object holds every component apart as well,
// which for tens of thousands of files would be most of the program's memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/walker.h"

namespace vkt {

struct ListedFile {
  std::wstring relative;  // below the folder, "\" between the components
  std::uint64_t size = 0;  // as listed; the file may change before it is read
};

struct ListedFolder {
  std::filesystem::path root;
  std::vector<ListedFile> files;  // in the walker's order

  std::filesystem::path path(const ListedFile& file) const { return root / file.relative; }
};

// Each product's profile folder as the collector listed it, by the product's name.
using ProfileListing = std::map<std::string, ListedFolder>;

// Every file below `root` in the walker's order; folders appear only through their files. A link
// (to a file or a folder) is neither listed nor followed: it may lead anywhere its maker chose,
// where the program's rights are not theirs. `listed` is told each file as it is found; its
// failure ends the listing. `link_met` is told each link.
Result<ListedFolder> list_files(const std::filesystem::path& root, const platform::WalkOptions& options = {},
                                const std::function<Result<void>(const ListedFile&)>& listed = {},
                                const std::function<void(const std::filesystem::path&)>& link_met = {});

}  // namespace vkt
