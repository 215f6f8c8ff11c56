#pragma once
// Ends the running processes of the target software before their files are collected.
#include "collector/collection_run.h"
#include "collector/system_services.h"

namespace vkt {

// Never fails: everything it notices goes to the console.
void stop_target_processes(const TargetTable& targets, const SystemServices& services);

}  // namespace vkt
