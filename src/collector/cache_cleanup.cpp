#include "collector/cache_cleanup.h"

namespace vkt {

// INCOMPLETE: the cache clean-up is not built yet; nothing is deleted.
Result<void> clean_db_and_media(const TargetTable&) { return {}; }

}  // namespace vkt
