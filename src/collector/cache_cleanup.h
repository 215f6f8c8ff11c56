#pragma once
// Clears the target software's "db" and media cache folders after the archive is written.
#include "collector/target_table.h"
#include "platform/error.h"

namespace vkt {

// Only a registry failure of the install-folder lookup of the db phase is returned.
Result<void> clean_db_and_media(const TargetTable& targets);

}  // namespace vkt
