#include "platform/interactive_user.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

#include "platform/utf.h"

namespace vkt::platform {
namespace {

constexpr DWORD token_access = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE;

// The token of the process that owns the shell's desktop window of this session.
Result<unique_handle> shell_token(HWND shell) {
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(shell, &process_id) == 0 || process_id == 0) return fail(last_os_error());
  const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return fail(last_os_error());
  unique_handle token;
  if (!OpenProcessToken(process.get(), token_access, token.put())) return fail(last_os_error());
  return token;
}

// The primary token of the user of the session attached to the physical console.
Result<unique_handle> console_user_token() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return fail("no session is attached to the console");
  unique_handle token;
  if (!WTSQueryUserToken(session, token.put())) return fail(last_os_error());
  return token;
}

// TokenUser: the user's SID with its attributes, in a buffer of the size Windows asks for.
Result<std::vector<BYTE>> token_user(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return fail(last_os_error());
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return fail(last_os_error());
  return buffer;
}

PSID sid_of(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace

Result<unique_handle> interactive_user_token() {
  if (HWND shell = GetShellWindow()) return shell_token(shell);
  return console_user_token();
}

Result<bool> is_process_user(HANDLE token) {
  unique_handle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) return fail(last_os_error());
  VKT_TRY_ASSIGN(auto own_user, token_user(own.get()));
  VKT_TRY_ASSIGN(auto user, token_user(token));
  return EqualSid(sid_of(own_user), sid_of(user)) != FALSE;
}

std::string token_user_name(HANDLE token) {
  auto user = token_user(token);
  if (!user) return "an unknown user";
  const PSID sid = sid_of(*user);
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return to_utf8(std::wstring(domain, domain_size) + L"\\" + std::wstring(name, name_size));
  unique_localmem text;
  if (ConvertSidToStringSidW(sid, text.put())) return to_utf8(text.get());
  return "an unknown user";
}

Result<std::optional<unique_handle>> other_interactive_user() {
  VKT_TRY_ASSIGN(auto token, interactive_user_token());
  VKT_TRY_ASSIGN(const bool same, is_process_user(token.get()));
  if (same) return std::nullopt;
  return std::optional<unique_handle>(std::move(token));
}

}  // namespace vkt::platform
