/*
 * Turns the name of an archive entry into a relative path, or refuses it with a reason worded to
 * follow the entry's name in a message. Checks on the whole name run first; then the name is split
 * at '/' and a component joins the path only after passing its own checks, so no partly checked
 * path is returned. Paths and UTF-8 strings are converted through char8_t text, which does not
 * depend on the system's narrow encoding.
 */
#include "inspect/entry_paths.h"

#include <array>

#include "inspect/text_lines.h"

namespace vkt::inspect {
namespace {

// Names Windows opens as devices, whatever extension follows ("COM1.txt" is the serial port).
bool is_device_name(std::string_view part) {
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  // Only the part before the first dot counts, less its trailing spaces: "NUL .tar.gz" gives "nul
  // " and then "nul".
  std::string base = ascii_lower(part.substr(0, part.find('.')));
  while (base.ends_with(' ')) base.pop_back();
  for (const auto name : plain)
    if (base == name) return true;
  if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
  // One digit from 1 to 9 must be all that follows: "com1" is a device, while "com", "com0" and
  // "com10" are ordinary names.
  const std::string_view number = std::string_view(base).substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
         number == "\xc2\xb2" || number == "\xc2\xb3";
}

// Why Windows could not hold this component as the file it names, if it could not.
const char* unusable_on_windows(std::string_view part) {
  if (is_device_name(part)) return "its name is a device name on Windows (NUL, CON, AUX, PRN, COM1, LPT1 and the like)";
  if (part.ends_with('.') || part.ends_with(' '))
    return "its name has a component ending in a dot or a space, which Windows drops";
  return nullptr;
}

}  // namespace

Result<std::filesystem::path> entry_path(std::string_view name) {
  if (name.empty()) return fail("its name is empty");
  if (name.front() == '/') return fail("its name is an absolute path");
  for (const char c : name) {
    if (c == '\\') return fail("its name holds a backslash");
    if (c == ':') return fail("its name holds a drive letter or a ':'");
    // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed, and names
    // with such bytes would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("its name holds a control character");
  }
  if (ascii_lower(name).ends_with(extraction_suffix))
    return fail("its name ends in \"" + std::string(extraction_suffix) + "\", the extraction's temporary name");
  // A folder entry ends in "/": its last, empty component is no part of the path.
  std::string_view rest = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
  std::filesystem::path path;
  // "a/b/" arrives here as "a/b" and yields "a", then "b". "a//" arrives as "a/", whose second
  // component is empty, so it is refused.
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return fail("its name leads out of the folder (\"..\")");
    if (part.empty() || part == ".") return fail("its name has an empty or \".\" component");
    if (const char* reason = unusable_on_windows(part)) return fail(reason);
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
