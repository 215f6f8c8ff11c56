#pragma once
// Whether the process runs with an administrator's full rights (elevated), as the tool asks
// for at start; false when the token cannot be read.
namespace vkt::platform {

bool is_elevated();

}  // namespace vkt::platform
