#pragma once
// The user's Windows UI language identifier (GetUserDefaultUILanguage).
#include <cstdint>

namespace vkt::platform {

std::uint16_t user_ui_language();

}  // namespace vkt::platform
