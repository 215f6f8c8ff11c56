/*
 * Builds the font tables, in which families refer to fonts by name, so each listed name needs an
 * entry in `fonts`.
 */
#include "app/font_definitions.h"

namespace vkt {

FontDefinitions FontDefinitions::library_defaults() {
  FontDefinitions definitions;
  definitions.fonts["builtin"] = FontSource{};
  definitions.families["proportional"] = {"builtin"};
  definitions.families["monospace"] = {"builtin"};
  return definitions;
}

void add_chinese_font(FontDefinitions& definitions, std::span<const std::byte> data) {
  definitions.fonts[chinese_font_name] = FontSource{data};
  auto& proportional = definitions.families["proportional"];
  // Starting from the defaults, proportional becomes chinese_font, builtin, and monospace becomes
  // builtin, chinese_font.
  proportional.insert(proportional.begin(), chinese_font_name);
  definitions.families["monospace"].push_back(chinese_font_name);
}

}  // namespace vkt
