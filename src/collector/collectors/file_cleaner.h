#pragma once
// The media phase of the cache clean-up: media folders kept beside "db" folders.
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace vkt {

// Walks `root` down to depth 3 (without following links) and, beside every folder named "db"
// in any letter case, deletes the folders named exactly "media", "Media", "MEDIA", "medias",
// "Medias" or "MEDIAS". `key` names the software in console lines. A walk or listing error
// ends the operation; a failed deletion is only a warning. Every folder from `trusted` (which
// `root` lies in; `root` itself when empty) down to a media folder is held while it is deleted
// and must not be a link, nor may the media folder: a link on the way is left alone with a
// warning naming it, so that nothing outside the tree is ever deleted.
Result<void> clean_media_folders(const std::filesystem::path& root, std::string_view key,
                                 const std::filesystem::path& trusted = {});

// Deletes `folder` with everything in it after holding every folder from `trusted` down to its
// parent (see platform::HeldPath), unless one of them or `folder` itself is a link, which is
// left alone: the error then says so (platform::is_link_on_the_way).
Result<void> remove_below(const std::filesystem::path& trusted, const std::filesystem::path& folder);

}  // namespace vkt
