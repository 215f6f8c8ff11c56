#pragma once
// The Windows common file dialog in folder-picking mode, shown without an owner window.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vkt::platform {

// The chosen folder; nothing when the user cancels or the dialog cannot be shown.
std::optional<std::filesystem::path> pick_folder(std::string_view title);

}  // namespace vkt::platform
