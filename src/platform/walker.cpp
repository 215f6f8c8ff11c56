#include "platform/walker.h"

#include "platform/utf.h"

namespace vkt::platform {

Error walk_error(const fs::path& path, const Error& os) {
  return Error{"IO error for operation on " + path_text(path) + ": " + os.text, os.os_code};
}

namespace {

Result<void> walk_folder(const fs::path& folder, size_t depth, const WalkOptions& options,
                         const std::function<Result<WalkAction>(const WalkEntry&)>& visit) {
  VKT_TRY_ASSIGN(auto entries, list_directory(folder), std::bind_front(walk_error, folder));
  for (auto& entry : entries) {
    WalkEntry walked{std::move(entry), depth};
    VKT_TRY_ASSIGN(const WalkAction action, visit(walked));
    const bool enter = action == WalkAction::descend && walked.entry.is_directory() && !walked.entry.is_link() &&
                       (options.max_depth == 0 || depth < options.max_depth);
    if (enter) {
      VKT_TRY(walk_folder(walked.entry.path, depth + 1, options, visit));
    }
  }
  return {};
}

}  // namespace

Result<void> walk(const fs::path& root, const WalkOptions& options,
                  const std::function<Result<WalkAction>(const WalkEntry&)>& visit) {
  return walk_folder(root, 1, options, visit);
}

}  // namespace vkt::platform
