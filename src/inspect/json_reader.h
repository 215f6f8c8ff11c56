#pragma once
// A strict JSON reader (RFC 8259): one value and nothing after it but white space; no comments,
// trailing commas, single quotes, leading zeros, lone surrogates or invalid UTF-8; no member
// named twice in one object; nesting at most 64 deep. An error names what was found where.
#include <string_view>

#include "inspect/json_value.h"
#include "platform/error.h"

namespace vkt::inspect {

Result<JsonValue> parse_json(std::string_view text);

}  // namespace vkt::inspect
