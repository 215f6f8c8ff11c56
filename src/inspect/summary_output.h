#pragma once
// An archive's summary as support staff read it (English text, one screen) and as ticket
// systems and scripts take it (one JSON object on one line, the same facts; null where the
// archive does not tell).
#include <string>

#include "inspect/archive_summary.h"

namespace vkt::inspect {

std::string summary_text(const ArchiveSummary& summary);
std::string summary_json(const ArchiveSummary& summary);

}  // namespace vkt::inspect
