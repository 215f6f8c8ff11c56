/*
 * Switches the policy on through the function it is handed: a null one gives an error of its own,
 * a refused call the system's.
 */
#include "platform/redirection_trust.h"

namespace vkt::platform {

Result<void> enforce_redirection_trust(optional_api::SetProcessMitigationPolicyFunction set) {
  if (!set) return fail("this system has no process mitigation policies");
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.EnforceRedirectionTrust = 1;
  if (!set(ProcessRedirectionTrustPolicy, &policy, sizeof policy)) return fail(last_os_error());
  return {};
}

}  // namespace vkt::platform
