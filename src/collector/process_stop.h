#pragma once
// Ends the running processes of the target software before their files are collected, with
// tasklist and taskkill.
#include "collector/system_services.h"
#include "collector/target_table.h"

namespace vkt {

// Never fails: everything it notices goes to the console. Waits two seconds after each taskkill.
void stop_target_processes(const TargetTable& targets, const SystemServices& services);

}  // namespace vkt
