#pragma once
// A strict JSON reader (RFC 8259): one value and nothing after it but white space; no comments,
// trailing commas, single quotes, leading zeros, lone surrogates or invalid UTF-8; no member
// named twice in one object (found through a hash set, so an object of a million members reads
// at once); nesting at most 64 deep and at most max_json_values values in all, so a small text
// of many tiny values cannot take memory out of proportion. An error names what was found where.
#include <string_view>

#include "inspect/json_value.h"
#include "platform/error.h"

namespace vkt::inspect {

// About eight times the values of the manifest of a 70,000-file collection.
inline constexpr size_t max_json_values = size_t{1} << 21;

Result<JsonValue> parse_json(std::string_view text);

}  // namespace vkt::inspect
