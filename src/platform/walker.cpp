/*
 * Walks a folder tree by recursion: a folder is listed in full before its first entry is visited,
 * and the visitor's answer helps decide whether a subfolder is entered before the next entry. An
 * error from the visitor passes through unchanged, while a listing error that ends the walk gets
 * the folder's path added.
 */
#include "platform/walker.h"

#include <vector>

#include "platform/utf.h"

namespace vkt::platform {

Error walk_error(const fs::path& path, const Error& os) {
  return Error{"IO error for operation on " + path_text(path) + ": " + os.text, os.os_code};
}

namespace {

Result<void> walk_entries(std::vector<DirEntry> entries, size_t depth, const WalkOptions& options,
                          const std::function<Result<WalkAction>(const WalkEntry&)>& visit) {
  for (auto& entry : entries) {
    WalkEntry walked{std::move(entry), depth};
    VKT_TRY_ASSIGN(const WalkAction action, visit(walked));
    // With max_depth 1 the root's entries are visited, but 1 < 1 is false, so no subfolder is
    // listed.
    const bool enter = action == WalkAction::descend && walked.entry.is_directory() && !walked.entry.is_link() &&
                       (options.max_depth == 0 || depth < options.max_depth);
    if (!enter) continue;
    auto listed = list_directory(walked.entry.path);
    if (!listed && options.unlistable_folder) {
      options.unlistable_folder(walked.entry.path, listed.error());
      continue;
    }
    if (!listed) return fail(walk_error(walked.entry.path, listed.error()));
    VKT_TRY(walk_entries(std::move(*listed), depth + 1, options, visit));
  }
  return {};
}

}  // namespace

Result<void> walk(const fs::path& root, const WalkOptions& options,
                  const std::function<Result<WalkAction>(const WalkEntry&)>& visit) {
  // A root that cannot be listed ends the walk even when unlistable_folder is set.
  VKT_TRY_ASSIGN(auto entries, list_directory(root), std::bind_front(walk_error, root));
  return walk_entries(std::move(entries), 1, options, visit);
}

}  // namespace vkt::platform
