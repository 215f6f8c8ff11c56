#pragma once
// The run's services for tests: the Windows programs from a stub folder, waits that only record
// their length, the device tree and the event log folder left at their real values.
#include <chrono>
#include <memory>
#include <vector>

#include "collector/system_services.h"
#include "support/stub_folder.h"

namespace vkt::test {

std::shared_ptr<SystemServices> stub_services(const StubFolder& stubs,
                                              std::shared_ptr<std::vector<std::chrono::milliseconds>> waits);

}  // namespace vkt::test
