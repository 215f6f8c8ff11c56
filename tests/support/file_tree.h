#pragma once
// Fixtures and checks on real folders: what lies below a folder, and the one kind of link Wine
// shows as a reparse point.
#include <filesystem>
#include <map>
#include <string>

#include "platform/unique_handle.h"

namespace vkt::test {

// Every entry below `folder`, by its relative path with "\" between components: a file maps to
// its content, a folder to "<folder>". Links are listed, never entered.
std::map<std::string, std::string> tree(const std::filesystem::path& folder);

// A Linux symbolic link at `link` to `target` (both Windows paths inside the prefix); Wine shows
// it as an entry with FILE_ATTRIBUTE_REPARSE_POINT. False when it cannot be made.
bool make_unix_symlink(const std::filesystem::path& link, const std::filesystem::path& target);
// Removes such a link (Wine cannot remove it as a link); its target stays.
void remove_unix_symlink(const std::filesystem::path& link);

}  // namespace vkt::test
