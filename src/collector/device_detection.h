#pragma once
// Whether one of the maker's USB devices (vendor 0x5A17) shows in the collected listings.
#include <filesystem>

namespace vkt {

bool detect_maker_device(const std::filesystem::path& staging);

}  // namespace vkt
