#pragma once
// The user at the machine: the user of this program's own session. An administrator's
// credentials typed for a standard user ("over-the-shoulder" elevation), a management tool that
// runs the program as SYSTEM in the user's session, or a second account's elevation make this
// another user than the one the program runs as; the package, the profile and the caches are
// still theirs.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

struct SessionUser {
  std::string name;  // "DOMAIN\name"
  std::string sid;   // "S-1-5-21-…"
  bool is_process_user = false;
  // Their token with TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, when one could be had:
  // what SHGetKnownFolderPath needs for their folders, and what the program acts as in them.
  std::optional<unique_handle> token;
};

// The user of the session this program runs in (ProcessIdToSessionId, never the physical
// console's, which under Remote Desktop or fast user switching is someone else or nobody):
// 1. the token of that session's shell (Explorer), opened with SeDebugPrivilege enabled on this
//    thread alone, which an administrator needs for another account's process;
// 2. WTSQueryUserToken for the session, which only LocalSystem may call (a program run as
//    SYSTEM);
// 3. without a token, the session's user and domain names (WTSQuerySessionInformationW) and
//    their SID (LookupAccountNameW).
// Fails when nobody is logged on in the session, or no way found the user; the error says why.
Result<SessionUser> user_at_machine();

// Whether the token's user (TokenUser) is the user this process runs as. An elevated and an
// unelevated token of one account are the same user.
Result<bool> is_process_user(HANDLE token);

// "DOMAIN\name" of the token's user, or its SID as text when the account cannot be looked up.
std::string token_user_name(HANDLE token);
// "DOMAIN\name" of the user this process runs as; empty when its token cannot be read.
std::string process_user_name();

// The folders of a user that the run uses.
struct UserFolderPaths {
  std::filesystem::path desktop, roaming_app_data, local_app_data;
};
// Of the user `name` ("DOMAIN\\name") with `sid`: with their token, SHGetKnownFolderPath for each; without one, their profile folder from
// the machine's ProfileList and the locations in their loaded hive's "User Shell Folders"
// (HKEY_USERS\<SID>), as Explorer keeps them, the defaults below the profile where a value is
// missing.
Result<UserFolderPaths> user_folders(const std::string& name, const std::string& sid, HANDLE token);

// A "User Shell Folders" value ("%USERPROFILE%\Desktop", REG_EXPAND_SZ) as that user's path:
// %USERPROFILE% and %USERNAME% are theirs, not this program's; the other variables (the system
// drive, a server's share) are the machine's.
std::wstring expand_user_folder(std::wstring_view value, const std::filesystem::path& profile,
                                 std::wstring_view user_name);

}  // namespace vkt::platform
