#pragma once
// Whether the process has an administrator's full rights, as the tool asks for at start: its
// token has the Administrators group enabled (elevated, or an administrator without UAC). An
// elevated token without it (a Backup Operator's) cannot give files the Administrators group as
// owner, which the staging folder needs. False when the token cannot be read.
namespace vkt::platform {

bool is_elevated();

}  // namespace vkt::platform
