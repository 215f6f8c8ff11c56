#pragma once
// A path below a trusted folder, opened one component at a time without following a link, with
// every folder on the way held open. An elevated program works in folders that a standard user
// controls (their AppData, C:\ProgramData\<product>), where that user can turn any folder into a
// junction to a place only administrators may touch; a link in an earlier component of a path is
// followed by every call that takes the path whole. While a HeldPath lives, none of its folders
// can be renamed, deleted or replaced (they are held without delete sharing), so a path through
// them still leads where it was checked to lead.
#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

// The error of a component that is a link: ERROR_REPARSE_POINT_ENCOUNTERED, as Windows' own
// redirection guard reports it.
inline constexpr unsigned long link_on_the_way = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED, not in every SDK

class HeldPath {
 public:
  // Opens `root` (trusted: the system named it, so it is followed if it is a link) and then each
  // component of `below` (relative; empty for the root alone). A component that is a symbolic
  // link, junction or other reparse point fails with `link_on_the_way` and names it: "{path} is
  // a link"; a missing one with the system's error; a file where a folder is needed, with
  // ERROR_DIRECTORY.
  static Result<HeldPath> open(const std::filesystem::path& root, const std::filesystem::path& below = {});

  // root / below.
  const std::filesystem::path& path() const { return path_; }

 private:
  HeldPath() = default;
  std::filesystem::path path_;
  std::vector<unique_hfile> held_;
};

// Whether the error says that a component was a link.
inline bool is_link_on_the_way(const Error& error) { return error.os_code == link_on_the_way; }

// The object at `path` itself (not what a link points to) is a link: GetFileAttributesW, which
// does not follow the last component.
bool is_link_itself(const std::filesystem::path& path);

}  // namespace vkt::platform
