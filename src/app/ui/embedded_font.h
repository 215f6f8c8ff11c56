#pragma once
// The Chinese-capable font built into the executable (Noto Sans CJK SC, the typeface of Source Han
// Sans CN), kept in read-only data and never copied.
#include <cstddef>
#include <span>

namespace vkt {

std::span<const std::byte> chinese_font_data();

}  // namespace vkt
