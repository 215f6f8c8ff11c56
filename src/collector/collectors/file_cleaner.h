#pragma once
// The media phase of the cache clean-up: media folders kept beside "db" folders.
#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace vkt {

// Walks `root` down to depth 3 (without following links) and, beside every folder named "db"
// in any letter case, deletes the folders named exactly "media", "Media", "MEDIA", "medias",
// "Medias" or "MEDIAS". `key` names the software in console lines. A walk or listing error
// ends the operation; a failed deletion is only a warning.
Result<void> clean_media_folders(const std::filesystem::path& root, std::string_view key);

}  // namespace vkt
