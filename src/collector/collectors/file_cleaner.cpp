/*
 * Looks for folders named "db" under a root and deletes the media folders that lie beside them.
 * The walk hands each entry to a check, which lists the parent of a matching folder and removes
 * the media folders found there through `remove_below`. The paths deleted so far are shared with
 * the walk, so that it does not visit a folder that is already gone.
 */
#include "collector/collectors/file_cleaner.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>

#include "collector/console_log.h"
#include "platform/files.h"
#include "platform/held_path.h"
#include "platform/utf.h"
#include "platform/walker.h"

namespace vkt {
namespace {

// A name that is not valid UTF-16 is ruled out before the conversion to lower case.
bool is_db_name(std::wstring_view name) {
  return platform::is_valid_utf16(name) && platform::to_lower(name) == L"db";
}

// Unlike "db", the spelling must match exactly: "Media" counts, "mEdia" does not.
bool is_media_name(std::wstring_view name) {
  static constexpr std::array<std::wstring_view, 6> names{L"media", L"Media", L"MEDIA", L"medias", L"Medias", L"MEDIAS"};
  return std::ranges::find(names, name) != names.end();
}

// Deletes the media folders inside `parent`; the deleted paths are added to `deleted`.
Result<void> delete_media_beside(const std::filesystem::path& trusted, const std::filesystem::path& parent,
                                 std::string_view key, std::set<std::filesystem::path>& deleted) {
  VKT_TRY_ASSIGN(const auto entries, platform::list_directory(parent), std::bind_front(platform::walk_error, parent));
  for (const auto& entry : entries) {
    if (!is_media_name(entry.name) || !platform::is_directory(entry.path)) continue;
    const std::string path = platform::path_text(entry.path);
    log_info("找到media文件夹: " + path + " (软件: " + std::string(key) + ")");
    if (auto removed = remove_below(trusted, entry.path); removed) {
      log_info("成功删除media文件夹: " + path);
      // Added after a successful removal only; a folder that could not be deleted can still be
      // walked.
      deleted.insert(entry.path);
    } else if (platform::is_link_on_the_way(removed.error())) {
      log_warning("Left alone, a link: " + removed.error().text);
    } else {
      log_warning("删除media文件夹失败: " + path + " - " + removed.error().text);
    }
  }
  return {};
}

}  // namespace

Result<void> remove_below(const std::filesystem::path& trusted, const std::filesystem::path& folder) {
  // `held` lives until the return, so the folders above stay held during the deletion. With
  // `trusted` "C:\a" and `folder` "C:\a\b\media", the held part is "b"; the last folder is outside
  // it and needs its own link check.
  VKT_TRY_ASSIGN(const auto held, platform::HeldPath::open(trusted, folder.parent_path().lexically_relative(trusted)));
  if (platform::is_link_itself(folder))
    return fail(Error{platform::path_text(folder) + " is a link", platform::link_on_the_way});
  return platform::remove_tree(folder);
}

Result<void> clean_media_folders(const std::filesystem::path& root, std::string_view key,
                                 const std::filesystem::path& trusted_folder) {
  const std::filesystem::path& trusted = trusted_folder.empty() ? root : trusted_folder;
  // Only a link ends the clean-up here; any other failure to open is left for the walk to meet.
  // This hold ends with the `if`, and `remove_below` takes a new one for each deletion.
  if (auto held = platform::HeldPath::open(trusted, root.lexically_relative(trusted));
      !held && platform::is_link_on_the_way(held.error())) {
    log_warning("Left alone, a link: " + held.error().text);
    return {};
  }
  std::set<std::filesystem::path> deleted;
  const auto visit_db = [&](const std::filesystem::path& path, std::wstring_view name) -> Result<void> {
    if (!is_db_name(name) || !platform::is_directory(path)) return {};
    const auto parent = path.parent_path();
    if (!platform::is_directory(parent)) return {};
    return delete_media_beside(trusted, parent, key, deleted);
  };

  // The root itself counts as a walked entry.
  VKT_TRY(visit_db(root, root.filename().native()));
  return platform::walk(root, {.max_depth = 3}, [&](const platform::WalkEntry& walked) -> Result<platform::WalkAction> {
    // A folder deleted beside an earlier "db" is neither reported nor entered.
    if (deleted.contains(walked.entry.path)) return platform::WalkAction::skip_children;
    VKT_TRY(visit_db(walked.entry.path, walked.entry.name));
    if (deleted.contains(walked.entry.path)) return platform::WalkAction::skip_children;
    return platform::WalkAction::descend;
  });
}

}  // namespace vkt
