/*
 * Finds the user of this program's session and that user's folders, going from the strongest
 * evidence to the weakest. A token, from the shell's process or from the session, is turned into
 * name, SID and a flag telling whether this process runs as the same user, and is then handed on
 * inside the SessionUser. When no token can be had, the session's names are looked up to fill the
 * same fields and the token stays empty. That empty token later decides how the folders are found:
 * with a token the known folder calls answer, without one the registry does.
 */
#include "platform/interactive_user.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <cstdlib>
#include <vector>

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/utf.h"

namespace vkt::platform {
namespace {

constexpr DWORD token_access = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE;

// SeDebugPrivilege enabled on this thread alone, for as long as it lives: the thread acts as a
// copy of the program's own token (ImpersonateSelf), whose privilege is turned on. Without the
// privilege in the token (not elevated), nothing changes and the opens below fail as before.
class DebugPrivilege {
 public:
  // `acting_` is set as soon as the thread impersonates, so the destructor reverts even when a
  // later step here gives up. TRUE in OpenThreadToken has the access checked against the process
  // rather than the impersonated copy. The result of AdjustTokenPrivileges is not needed: it
  // reports success even when the token lacks the privilege, and the caller learns the outcome
  // from its own OpenProcess.
  DebugPrivilege() {
    if (!ImpersonateSelf(SecurityImpersonation)) return;
    acting_ = true;
    unique_handle token;
    LUID debug{};
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, token.put()) ||
        !LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &debug))
      return;
    TOKEN_PRIVILEGES enabled{1, {{debug, SE_PRIVILEGE_ENABLED}}};
    AdjustTokenPrivileges(token.get(), FALSE, &enabled, 0, nullptr, nullptr);
  }
  DebugPrivilege(const DebugPrivilege&) = delete;
  DebugPrivilege& operator=(const DebugPrivilege&) = delete;
  ~DebugPrivilege() {
    if (acting_ && !RevertToSelf()) std::abort();  // never go on with a privilege turned on
  }

 private:
  bool acting_ = false;
};

Result<DWORD> session_of(DWORD process_id) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(process_id, &session)) return fail(last_os_error());
  return session;
}

// The token of the process that owns the shell's desktop window, when that shell runs in
// `session`.
Result<unique_handle> shell_token(DWORD session) {
  HWND shell = GetShellWindow();
  if (!shell) return fail("no shell runs on this program's desktop");
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(shell, &process_id) == 0 || process_id == 0) return fail(last_os_error());
  VKT_TRY_ASSIGN(const DWORD shell_session, session_of(process_id));
  if (shell_session != session) return fail("the shell runs in another session");
  // Begun only after the session has been checked, and held until this function returns. The error
  // returns below read last_os_error() before the destructor reverts the thread, so the code they
  // report is that of the failed open.
  const DebugPrivilege privilege;
  const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return fail(with_context("the shell's process cannot be opened: ", last_os_error()));
  unique_handle token;
  if (!OpenProcessToken(process.get(), token_access, token.put()))
    return fail(with_context("the shell's token cannot be opened: ", last_os_error()));
  return token;
}

// The primary token of the session's user; only LocalSystem may ask.
Result<unique_handle> session_token(DWORD session) {
  unique_handle token;
  if (!WTSQueryUserToken(session, token.put()))
    return fail(with_context("the session's user token cannot be had: ", last_os_error()));
  return token;
}

// TokenUser: the user's SID with its attributes, in a buffer of the size Windows asks for.
Result<std::vector<BYTE>> token_user(HANDLE token) {
  DWORD size = 0;
  // Expected to fail: with no buffer it only stores the size needed. Only a size still at 0 means
  // that the token could not be queried.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return fail(last_os_error());
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return fail(last_os_error());
  return buffer;
}

// The SID lies inside the same buffer, behind the TOKEN_USER, so the pointer is good only while
// `user` lives and is not resized.
PSID sid_of(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Windows allocates the text; `unique_localmem` holds it until the UTF-8 copy has been made.
Result<std::string> sid_text(PSID sid) {
  unique_localmem text;
  if (!ConvertSidToStringSidW(sid, text.put())) return fail(last_os_error());
  return to_utf8(text.get());
}

// Compares with the process token, not the thread's, so impersonation on the calling thread does
// not change the answer. Only the user SIDs count; groups and elevation play no part.
Result<bool> is_process_sid(PSID sid) {
  unique_handle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) return fail(last_os_error());
  VKT_TRY_ASSIGN(auto own_user, token_user(own.get()));
  return EqualSid(sid_of(own_user), sid) != FALSE;
}

// Takes over the token. The braces evaluate their members from left to right, so the name is read
// from the token before the last member moves it away; a new order of the fields must keep that.
Result<SessionUser> user_of_token(unique_handle token) {
  VKT_TRY_ASSIGN(auto user, token_user(token.get()));
  VKT_TRY_ASSIGN(auto sid, sid_text(sid_of(user)));
  VKT_TRY_ASSIGN(const bool own, is_process_sid(sid_of(user)));
  return SessionUser{token_user_name(token.get()), std::move(sid), own, std::move(token)};
}

Result<std::wstring> session_text(DWORD session, WTS_INFO_CLASS what) {
  wchar_t* text = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &text, &bytes))
    return fail(last_os_error());
  // Copied before the session buffer is given back to WTSFreeMemory, which has to release what
  // this query allocates.
  std::wstring value(text ? text : L"");
  WTSFreeMemory(text);
  return value;
}

// The session's user by the names Windows keeps for the session.
Result<SessionUser> user_by_session_names(DWORD session) {
  VKT_TRY_ASSIGN(const auto name, session_text(session, WTSUserName), "the session's user name cannot be read: ");
  // The query succeeds with an empty name for a session without a user, so this case needs its own
  // test.
  if (name.empty()) return fail("nobody is logged on in this program's session");
  VKT_TRY_ASSIGN(const auto domain, session_text(session, WTSDomainName), "the session's domain cannot be read: ");
  const std::wstring account = domain.empty() ? name : domain + L"\\" + name;
  DWORD sid_size = 0, domain_size = 0;
  SID_NAME_USE use{};
  // Asks for the two sizes only and is expected to fail. The domain buffer has to be supplied to
  // the second call although its text is not used afterwards.
  LookupAccountNameW(nullptr, account.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
  if (sid_size == 0) return fail(with_context("the session's user " + to_utf8(account) + " is unknown: ", last_os_error()));
  std::vector<BYTE> sid(sid_size);
  std::wstring found_domain(domain_size, L'\0');
  if (!LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sid_size, found_domain.data(), &domain_size, &use))
    return fail(with_context("the session's user " + to_utf8(account) + " is unknown: ", last_os_error()));
  VKT_TRY_ASSIGN(auto text, sid_text(sid.data()));
  VKT_TRY_ASSIGN(const bool own, is_process_sid(sid.data()));
  return SessionUser{to_utf8(account), std::move(text), own, std::nullopt};
}

// The length test comes first, so the comparison never reads past the end of `text`. Both lengths
// are passed because a view need not end in a null; TRUE ignores letter case.
bool starts_with_variable(std::wstring_view text, std::wstring_view variable) {
  return text.size() >= variable.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(variable.size()), variable.data(),
                              static_cast<int>(variable.size()), TRUE) == CSTR_EQUAL;
}

// The machine's expansion of what is left ("%SystemDrive%", a server's name).
std::wstring expand_machine_variables(const std::wstring& text) {
  // Both calls count the terminating null: "%SystemDrive%\X" on drive C: becomes "C:\X", 4
  // characters, reported as 5 and cut back to 4. If the expansion fails, or has outgrown the
  // buffer between the calls, the text is returned as it came.
  const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::wstring expanded(size, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size);
  if (written == 0 || written > size) return text;
  expanded.resize(written - 1);
  return expanded;
}

// Their folders from the registry: the profile from ProfileList, the locations from their hive.
Result<UserFolderPaths> folders_from_registry(const std::string& user, const std::string& user_sid) {
  const std::wstring sid = to_utf16(user_sid);
  VKT_TRY_ASSIGN(const auto profile_key,
                 RegistryKey::open(HKEY_LOCAL_MACHINE,
                                   L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid),
                 "the profile of " + user + " is not listed: ");
  const auto profile_text = profile_key.read_expanded_string(L"ProfileImagePath");
  if (!profile_text || profile_text->empty()) return fail("the profile folder of " + user + " is not known");
  const std::filesystem::path profile = to_path(*profile_text);
  const std::wstring account = to_utf16(user);
  const std::wstring bare_name = account.substr(account.find(L'\\') + 1);

  // A hive that cannot be opened is no error: every location then takes its default below the
  // profile, just as a missing or empty value does.
  const auto hive = RegistryKey::open(
      HKEY_USERS, sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
  const auto folder = [&](const wchar_t* value, const std::filesystem::path& fallback) {
    const auto text = hive ? hive->read_string(value) : std::nullopt;
    if (!text || text->empty()) return profile / fallback;
    return std::filesystem::path(expand_user_folder(to_utf16(*text), profile, bare_name));
  };
  return UserFolderPaths{folder(L"Desktop", L"Desktop"), folder(L"AppData", L"AppData\\Roaming"),
                         folder(L"Local AppData", L"AppData\\Local")};
}

}  // namespace

std::wstring expand_user_folder(std::wstring_view value, const std::filesystem::path& profile,
                                std::wstring_view user_name) {
  // Theirs first, whole references only, in any letter case as Windows takes them.
  std::wstring result;
  for (size_t i = 0; i < value.size();) {
    const auto rest = value.substr(i);
    if (starts_with_variable(rest, L"%USERPROFILE%")) {
      result += profile.native();
      i += 13;
    } else if (starts_with_variable(rest, L"%USERNAME%")) {
      result += user_name;
      i += 10;
    } else {
      result += value[i++];
    }
  }
  return expand_machine_variables(result);
}

Result<SessionUser> user_at_machine() {
  VKT_TRY_ASSIGN(const DWORD session, session_of(GetCurrentProcessId()));
  auto token = shell_token(session);
  if (!token) {
    auto system_token = session_token(session);
    // Taken over only on success; otherwise `token` keeps the shell's error, which the final
    // message quotes beside the reason the names failed.
    if (system_token) token = std::move(system_token);
  }
  // Once a token is found there is no way back to the names: a failure to read it is returned as
  // the result.
  if (token) return user_of_token(std::move(*token));
  auto named = user_by_session_names(session);
  if (!named) return fail(with_context("the user at the machine cannot be found (" + token.error().text + "): ",
                                       named.error()));
  return named;
}

Result<bool> is_process_user(HANDLE token) {
  VKT_TRY_ASSIGN(auto user, token_user(token));
  return is_process_sid(sid_of(user));
}

// Empty means that the process token could not be opened. Once it is open, the fallbacks of
// token_user_name apply and the text is not empty.
std::string process_user_name() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return {};
  const unique_handle token(own);
  return token_user_name(token.get());
}

std::string token_user_name(HANDLE token) {
  auto user = token_user(token);
  if (!user) return "an unknown user";
  const PSID sid = sid_of(*user);
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  // On success both sizes are lengths without the null, so the strings are built to exact length.
  // A failed lookup, including a name too long for its buffer, falls through to the SID's text.
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return to_utf8(std::wstring(domain, domain_size) + L"\\" + std::wstring(name, name_size));
  return sid_text(sid).value_or("an unknown user");
}

// `name` and `sid` matter only without a token. With one, the first folder that fails ends the
// call, so a caller never gets a partly filled set.
Result<UserFolderPaths> user_folders(const std::string& name, const std::string& sid, HANDLE token) {
  if (!token) return folders_from_registry(name, sid);
  VKT_TRY_ASSIGN(auto desktop, desktop_folder(token));
  VKT_TRY_ASSIGN(auto roaming, roaming_app_data_folder(token));
  VKT_TRY_ASSIGN(auto local, local_app_data_folder(token));
  return UserFolderPaths{std::move(desktop), std::move(roaming), std::move(local)};
}

}  // namespace vkt::platform
