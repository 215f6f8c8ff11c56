// Implements: CreateFileW with FILE_FLAG_BACKUP_SEMANTICS (a folder) and
// FILE_FLAG_OPEN_REPARSE_POINT (the link itself), FileAttributeTagInfo to tell what the handle
// is, sharing without FILE_SHARE_DELETE so that nobody can rename the held folders.
#include "platform/held_path.h"

#include "platform/utf.h"
#include "platform/win32_path.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD held_access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD held_share = FILE_SHARE_READ | FILE_SHARE_WRITE;

Error is_a_link(const fs::path& path) { return Error{path_text(path) + " is a link", link_on_the_way}; }

Result<unique_hfile> hold_folder(const fs::path& path, bool follow) {
  // Wine follows a Unix link even when asked not to, but lists it as a link: asked first, so
  // that a link is named before anything is opened through it.
  if (!follow && is_link_itself(path)) return fail(is_a_link(path));
  unique_hfile folder(CreateFileW(win32_path(path).c_str(), held_access, held_share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!folder) return fail(last_os_error());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag)) return fail(last_os_error());
  if (!follow && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(is_a_link(path));
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(Error{path_text(path) + " is no folder", ERROR_DIRECTORY});
  return folder;
}

}  // namespace

bool is_link_itself(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(win32_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<HeldPath> HeldPath::open(const fs::path& root, const fs::path& below) {
  HeldPath held;
  held.path_ = root;
  VKT_TRY_ASSIGN(auto root_folder, hold_folder(root, true));
  held.held_.push_back(std::move(root_folder));
  for (const auto& component : below) {
    if (component.empty() || component == L".") continue;
    if (component == L"..") return fail(Error{"no way up: " + path_text(below), ERROR_BAD_PATHNAME});
    held.path_ /= component;
    VKT_TRY_ASSIGN(auto folder, hold_folder(held.path_, false));
    held.held_.push_back(std::move(folder));
  }
  return held;
}

}  // namespace vkt::platform
