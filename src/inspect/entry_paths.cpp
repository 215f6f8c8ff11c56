#include "inspect/entry_paths.h"

namespace vkt::inspect {

Result<std::filesystem::path> entry_path(std::string_view name) {
  if (name.empty()) return fail("its name is empty");
  if (name.front() == '/') return fail("its name is an absolute path");
  for (const char c : name) {
    if (c == '\\') return fail("its name holds a backslash");
    if (c == ':') return fail("its name holds a drive letter or a ':'");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("its name holds a control character");
  }
  // A folder entry ends in "/": its last, empty component is no part of the path.
  std::string_view rest = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
  std::filesystem::path path;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return fail("its name leads out of the folder (\"..\")");
    if (part.empty() || part == ".") return fail("its name has an empty or \".\" component");
    path /= path_from_utf8(part);
    if (slash == std::string_view::npos) return path;
    rest.remove_prefix(slash + 1);
  }
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vkt::inspect
