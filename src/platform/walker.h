#pragma once
// The one folder walker of the program: depth-first, each folder's entries in listing order, a
// subfolder's content where the subfolder is met. It never descends into a symbolic link or
// junction (any entry with FILE_ATTRIBUTE_REPARSE_POINT), because the standard library's
// walker on this target follows them and can be led out of the tree or round in a loop.
#include <cstddef>
#include <functional>

#include "platform/error.h"
#include "platform/files.h"

namespace vkt::platform {

struct WalkEntry {
  DirEntry entry;
  size_t depth = 0;  // 1 for the root's own entries
};

enum class WalkAction { descend, skip_children };

struct WalkOptions {
  // Folders at this depth are reported but not listed; 0 means no limit.
  size_t max_depth = 0;
  // When set, a folder below the root that cannot be listed is passed here with the system's
  // error and left out, and the walk goes on; otherwise its error ends the walk.
  std::function<void(const fs::path& folder, const Error& error)> unlistable_folder = nullptr;
};

// Calls `visit` for every entry below `root` (not for the root itself). An error from
// listing a folder, "IO error for operation on {path}: {os error}" (unless the options take
// it), or from `visit`, ends the walk and is returned.
Result<void> walk(const fs::path& root, const WalkOptions& options,
                  const std::function<Result<WalkAction>(const WalkEntry&)>& visit);

// The text of a walker error for a path.
Error walk_error(const fs::path& path, const Error& os);

}  // namespace vkt::platform
