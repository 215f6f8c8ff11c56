#pragma once
// Entry names as paths below an extraction folder. A name that could lead out of the folder
// is refused with the reason: ".." as a component, an absolute path, a drive letter (or any
// ":", which Windows also reads as a data stream), a backslash (a separator on Windows), an
// empty or "." component, or a control character. Names Windows could not hold as they are are
// refused on every system alike, so an archive extracts the same everywhere: device names (NUL,
// CON, AUX, PRN, COM1-9, LPT1-9, with any extension), which would write to the device, and
// components ending in a dot or a space, which Windows drops so that two entries become one.
// So is a name ending in the extraction's temporary suffix.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vkt::inspect {

inline constexpr std::string_view extraction_suffix = ".vkt-partial";

// The relative path of the entry named `name` ("a/b.txt", or "a/" for a folder entry).
Result<std::filesystem::path> entry_path(std::string_view name);

// UTF-8 text and paths, the same on every system.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace vkt::inspect
