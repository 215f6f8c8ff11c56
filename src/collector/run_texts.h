#pragma once
// How the run words its steps in its own events and log: the texts that vkt-collect's JSON
// and earlier scripts read, kept as they were whatever the user's language. The window and
// the plain output show each step in the user's language instead, from the same key.
#include <string_view>

#include "texts/texts.h"

namespace vkt {

// The run's wording of a step's key; the key's name for a key that is no step of the run.
std::string_view run_text(TextKey key);

}  // namespace vkt
