#include "collector/process_stop.h"

namespace vkt {

// INCOMPLETE: stopping the target software is not built yet; nothing is stopped.
void stop_target_processes(const TargetTable&, const SystemServices&) {}

}  // namespace vkt
