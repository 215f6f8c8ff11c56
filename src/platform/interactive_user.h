#pragma once
// The user who sits at the machine: the owner of this session's shell (Explorer), or, for a
// program whose session has no shell (a service, a task running as SYSTEM), the user of the
// active console session. An administrator's credentials typed for a standard user
// ("over-the-shoulder" elevation) or a management tool that runs the program as SYSTEM make
// this another user than the one the program runs as.
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

// The interactive user's token with TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, what
// SHGetKnownFolderPath needs for that user's folders: GetShellWindow, its process
// (PROCESS_QUERY_LIMITED_INFORMATION), its token; without a shell, WTSQueryUserToken on
// WTSGetActiveConsoleSessionId, which only LocalSystem may call.
Result<unique_handle> interactive_user_token();

// Whether the token's user (TokenUser) is the user this process runs as. An elevated and an
// unelevated token of one account are the same user.
Result<bool> is_process_user(HANDLE token);

// "DOMAIN\name" of the token's user, or its SID as text when the account cannot be looked up.
std::string token_user_name(HANDLE token);

// The interactive user's token when that user is not the one this process runs as; nothing
// when it is the same user.
Result<std::optional<unique_handle>> other_interactive_user();

}  // namespace vkt::platform
