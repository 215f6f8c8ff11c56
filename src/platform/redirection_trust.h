#pragma once
// Windows' redirection guard for the whole process: a junction that a user without
// administrator rights made is not followed, whatever call meets it. Every program that works
// in a standard user's folders with an administrator's rights turns it on first; the run's own
// checks (held_path.h, the acting user) stay, for the systems that lack it and for symbolic
// links, which it does not cover.
#include "platform/error.h"
#include "platform/optional_api.h"

namespace vkt::platform {

// SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, {EnforceRedirectionTrust}); an
// error where the system lacks the function or the policy (older Windows, Wine).
Result<void> enforce_redirection_trust(
    optional_api::SetProcessMitigationPolicyFunction set = optional_api::set_process_mitigation_policy());

}  // namespace vkt::platform
