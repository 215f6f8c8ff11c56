#include "collector/listed_files.h"

#include <string_view>

namespace vkt {

Result<ListedFolder> list_files(const std::filesystem::path& root, const platform::WalkOptions& options,
                                const std::function<Result<void>(const ListedFile&)>& listed) {
  ListedFolder folder{root, {}};
  VKT_TRY(platform::walk(root, options, [&](const platform::WalkEntry& walked) -> Result<platform::WalkAction> {
    const auto& entry = walked.entry;
    // The listing already tells a file from a folder; only a link needs a look at its target.
    const bool file = entry.is_link() ? platform::is_file(entry.path) : !entry.is_directory();
    if (file) {
      // The walker's paths are the root's followed by the relative path.
      std::wstring_view relative = entry.path.native();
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
