#pragma once
// The one form in which paths reach Win32 file calls. Windows refuses ordinary paths of 260
// characters and more (folders: 248) unless they carry the extended-length prefix "\\?\", and
// a prefixed path is taken literally: no "/" to "\" and no "." or ".." resolved. So every file
// call in platform passes its path through here; paths shown to the user keep their own form.
#include <filesystem>
#include <string>

namespace vkt::platform {

// "C:\a\b" -> "\\?\C:\a\b", "\\server\share\a" -> "\\?\UNC\server\share\a". "/" becomes "\",
// "." and ".." are resolved, a relative path is made absolute against the current folder
// first. A path that already has the prefix, and a device path ("\\.\"), are left as they are.
std::wstring win32_path(const std::filesystem::path& path);

}  // namespace vkt::platform
