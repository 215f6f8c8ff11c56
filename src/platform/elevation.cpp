#include "platform/elevation.h"

#include <windows.h>

#include <array>

#include "platform/unique_handle.h"

namespace vkt::platform {

bool is_elevated() {
  // The process's own token, not a thread's impersonation token; CheckTokenMembership takes an
  // impersonation token, so a copy of it at the identification level.
  unique_handle process_token, token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, process_token.put()) ||
      !DuplicateToken(process_token.get(), SecurityIdentification, token.put()))
    return false;
  std::array<BYTE, SECURITY_MAX_SID_SIZE> administrators{};
  DWORD size = static_cast<DWORD>(administrators.size());
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators.data(), &size) &&
         CheckTokenMembership(token.get(), administrators.data(), &member) && member;
}

}  // namespace vkt::platform
