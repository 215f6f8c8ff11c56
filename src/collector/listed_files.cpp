/*
 * Walks a folder tree and collects its files as relative paths with sizes, calling the caller's
 * functions on the way. A failure of the walk or of `listed` is returned instead of the list, so a
 * partial one never gets out.
 */
#include "collector/listed_files.h"

#include <string_view>

namespace vkt {

Result<ListedFolder> list_files(const std::filesystem::path& root, const platform::WalkOptions& options,
                                const std::function<Result<void>(const ListedFile&)>& listed,
                                const std::function<void(const std::filesystem::path&)>& link_met) {
  ListedFolder folder{root, {}};
  VKT_TRY(platform::walk(root, options, [&](const platform::WalkEntry& walked) -> Result<platform::WalkAction> {
    const auto& entry = walked.entry;
    if (entry.is_link()) {
      if (link_met) link_met(entry.path);
      return platform::WalkAction::skip_children;
    }
    if (!entry.is_directory()) {
      // The walker's paths are the root's followed by the relative path.
      std::wstring_view relative = entry.path.native();
      // Below "C:\data", "C:\data\a\b.txt" leaves "\a\b.txt" and then "a\b.txt"; a root like "C:\"
      // already ends in the separator, so there is none left to strip.
      relative.remove_prefix(root.native().size());
      if (relative.starts_with(L'\\') || relative.starts_with(L'/')) relative.remove_prefix(1);
      folder.files.push_back({std::wstring(relative), entry.size});
      if (listed) VKT_TRY(listed(folder.files.back()));
    }
    return platform::WalkAction::descend;
  }));
  return folder;
}

}  // namespace vkt
