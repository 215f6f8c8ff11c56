/*
 * Asks Windows for the language on each call, caching nothing.
 */
#include "platform/ui_language.h"

#include <windows.h>

namespace vkt::platform {

std::uint16_t user_ui_language() { return GetUserDefaultUILanguage(); }

}  // namespace vkt::platform
