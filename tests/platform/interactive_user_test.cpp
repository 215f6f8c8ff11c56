// The user at the machine. Under Wine the program runs as the user at the desktop, so the real
// path finds that user through the shell and their folders are the program's own. What Wine
// cannot show (another account's shell refused, a program run as SYSTEM, a session without a
// user) goes through the Windows functions themselves, answered by import patches: the code
// under test is the product's, each call as Microsoft documents it.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/interactive_user.h"
#include "platform/known_folders.h"
#include "platform/utf.h"
#include "support/import_patch.h"

namespace vkt::platform {
namespace {

namespace fs = std::filesystem;

TEST(InteractiveUser, IsTheProgramsOwnUserWhenItRunsAtTheDesktop) {
  auto user = user_at_machine();
  ASSERT_TRUE(user) << user.error().text;
  EXPECT_TRUE(user->is_process_user);
  ASSERT_TRUE(user->token) << "the shell's token";
  auto same = is_process_user(user->token->get());
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_TRUE(*same);
  EXPECT_NE(user->name.find('\\'), std::string::npos) << user->name;
  EXPECT_THAT(user->sid, testing::StartsWith("S-1-5-"));
}

TEST(InteractiveUser, ATokenWithoutItsUserIsAnError) {
  // A handle that is no token: the comparison fails rather than calling it the same user.
  const unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto same = is_process_user(event.get());
  ASSERT_FALSE(same);
  EXPECT_NE(same.error().os_code, 0u);
}

// What the patched functions were asked, in order, and what they answer.
struct Seen {
  static std::vector<std::string>& calls() {
    static std::vector<std::string> made;
    return made;
  }
  static std::vector<HANDLE>& tokens() {
    static std::vector<HANDLE> asked_with;
    return asked_with;
  }
  static std::wstring& session_user() {
    static std::wstring name;
    return name;
  }
  template <class Function>
  static Function* original(const wchar_t* module, const char* name) {
    HMODULE loaded = GetModuleHandleW(module);
    if (!loaded) loaded = LoadLibraryW(module);
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
  }

  static HWND WINAPI no_shell() { return nullptr; }
  static BOOL WINAPI session_seven(DWORD, DWORD* session) {
    *session = 7;
    return TRUE;
  }
  static DWORD WINAPI console_session() {
    calls().push_back("WTSGetActiveConsoleSessionId");
    return 1;
  }
  // Another account's process: its token refused; the program's own stays its own.
  static BOOL WINAPI refused_token(HANDLE process, DWORD access, HANDLE* token) {
    if (process == GetCurrentProcess())
      return original<decltype(OpenProcessToken)>(L"advapi32.dll", "OpenProcessToken")(process, access, token);
    calls().push_back("OpenProcessToken refused");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A shell window that this program's own process owns: Wine gives no shell, nor a window
  // without a display, to every test.
  static HWND WINAPI a_shell() { return reinterpret_cast<HWND>(0x5A17); }
  static DWORD WINAPI owned_by_this_process(HWND window, DWORD* process) {
    if (window != a_shell()) return 0;
    *process = GetCurrentProcessId();
    return GetCurrentThreadId();
  }
  // LocalSystem only: what an administrator is told.
  static BOOL WINAPI no_tcb_privilege(ULONG session, HANDLE*) {
    calls().push_back("WTSQueryUserToken " + std::to_string(session));
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  // As SYSTEM: the session's user's token (here the program's own).
  static BOOL WINAPI token_of_session(ULONG session, HANDLE* token) {
    calls().push_back("WTSQueryUserToken " + std::to_string(session));
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, token);
  }
  static BOOL WINAPI session_names(HANDLE, DWORD session, WTS_INFO_CLASS what, LPWSTR* text, DWORD* bytes) {
    calls().push_back("WTSQuerySessionInformationW " + std::to_string(session));
    const std::wstring value = what == WTSUserName ? session_user() : what == WTSDomainName ? L"OFFICE" : L"";
    *text = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, (value.size() + 1) * sizeof(wchar_t)));
    value.copy(*text, value.size());
    *bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return TRUE;
  }
  static void WINAPI free_session_text(PVOID text) { LocalFree(text); }
  // The domain's account S-1-5-21-1-2-3-1001.
  static BOOL WINAPI account_sid(LPCWSTR, LPCWSTR account, PSID sid, DWORD* sid_size, LPWSTR domain,
                                 DWORD* domain_size, SID_NAME_USE* use) {
    calls().push_back("LookupAccountNameW " + to_utf8(account));
    PSID made = nullptr;
    ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &made);
    const DWORD size = GetLengthSid(made);
    const bool room = sid && *sid_size >= size && domain && *domain_size >= 7;
    if (room) {
      CopySid(size, sid, made);
      wcscpy(domain, L"OFFICE");
      *use = SidTypeUser;
    }
    LocalFree(made);
    *sid_size = size;
    *domain_size = 7;
    if (!room) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return room;
  }
  static BOOL WINAPI impersonate_self(SECURITY_IMPERSONATION_LEVEL level) {
    calls().push_back("ImpersonateSelf");
    return original<decltype(ImpersonateSelf)>(L"advapi32.dll", "ImpersonateSelf")(level);
  }
  static BOOL WINAPI revert_to_self() {
    calls().push_back("RevertToSelf");
    return original<decltype(RevertToSelf)>(L"advapi32.dll", "RevertToSelf")();
  }
  static BOOL WINAPI adjust_privileges(HANDLE token, BOOL none, TOKEN_PRIVILEGES* state, DWORD size,
                                       TOKEN_PRIVILEGES* previous, DWORD* needed) {
    LUID debug{};
    LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &debug);
    const bool enables_debug = !none && state && state->PrivilegeCount == 1 &&
                               state->Privileges[0].Luid.LowPart == debug.LowPart &&
                               state->Privileges[0].Attributes == SE_PRIVILEGE_ENABLED;
    // Only the thread's own copy, never the process's token.
    HANDLE own = nullptr;
    const bool thread_token = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &own);
    if (own) CloseHandle(own);
    calls().push_back(std::string("AdjustTokenPrivileges") + (enables_debug ? " SeDebugPrivilege" : "") +
                      (thread_token ? " on the thread" : ""));
    return original<decltype(AdjustTokenPrivileges)>(L"advapi32.dll", "AdjustTokenPrivileges")(
        token, none, state, size, previous, needed);
  }
  static HANDLE WINAPI open_process(DWORD access, BOOL inherit, DWORD id) {
    calls().push_back("OpenProcess");
    return original<decltype(OpenProcess)>(L"kernel32.dll", "OpenProcess")(access, inherit, id);
  }
  static HRESULT WINAPI known_folder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
    tokens().push_back(token);
    return original<decltype(SHGetKnownFolderPath)>(L"shell32.dll", "SHGetKnownFolderPath")(id, flags, token, path);
  }
};

class UserAtMachineSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    Seen::calls().clear();
    Seen::tokens().clear();
    Seen::session_user() = L"alice";
  }
  const test::ImportPatch owner_{"GetWindowThreadProcessId", reinterpret_cast<void*>(&Seen::owned_by_this_process)};
};

// An administrator elevated the program for a standard user: Explorer is the user's, whose
// token an administrator may open only with SeDebugPrivilege, enabled on this thread alone.
TEST_F(UserAtMachineSeam, TheShellIsOpenedWithTheDebugPrivilegeOnThisThreadAlone) {
  const test::ImportPatch shell("GetShellWindow", reinterpret_cast<void*>(&Seen::a_shell));
  const test::ImportPatch self("ImpersonateSelf", reinterpret_cast<void*>(&Seen::impersonate_self));
  const test::ImportPatch revert("RevertToSelf", reinterpret_cast<void*>(&Seen::revert_to_self));
  const test::ImportPatch adjust("AdjustTokenPrivileges", reinterpret_cast<void*>(&Seen::adjust_privileges));
  const test::ImportPatch open("OpenProcess", reinterpret_cast<void*>(&Seen::open_process));
  ASSERT_TRUE(shell.patched() && self.patched() && revert.patched() && adjust.patched() && open.patched());
  const auto user = user_at_machine();
  ASSERT_TRUE(user) << user.error().text;
  EXPECT_THAT(Seen::calls(), testing::ElementsAre("ImpersonateSelf", "AdjustTokenPrivileges SeDebugPrivilege on the thread",
                                                  "OpenProcess", "RevertToSelf"));
}

// The shell's token refused (no debug privilege to be had, a hardened access list) and no
// LocalSystem rights for the session's token: the session's own names tell the user, and their
// folders come from the registry.
TEST_F(UserAtMachineSeam, ASecondUsersRefusedTokenLeavesTheSessionsNames) {
  const test::ImportPatch shell("GetShellWindow", reinterpret_cast<void*>(&Seen::a_shell));
  const test::ImportPatch token("OpenProcessToken", reinterpret_cast<void*>(&Seen::refused_token));
  const test::ImportPatch session("ProcessIdToSessionId", reinterpret_cast<void*>(&Seen::session_seven));
  const test::ImportPatch query("WTSQueryUserToken", reinterpret_cast<void*>(&Seen::no_tcb_privilege));
  const test::ImportPatch names("WTSQuerySessionInformationW", reinterpret_cast<void*>(&Seen::session_names));
  const test::ImportPatch free_names("WTSFreeMemory", reinterpret_cast<void*>(&Seen::free_session_text));
  const test::ImportPatch lookup("LookupAccountNameW", reinterpret_cast<void*>(&Seen::account_sid));
  ASSERT_TRUE(token.patched() && session.patched() && query.patched() && names.patched() && free_names.patched() &&
              lookup.patched());
  const auto user = user_at_machine();
  ASSERT_TRUE(user) << user.error().text;
  EXPECT_EQ(user->name, "OFFICE\\alice");
  EXPECT_EQ(user->sid, "S-1-5-21-1-2-3-1001");
  EXPECT_FALSE(user->token);
  EXPECT_FALSE(user->is_process_user);
  EXPECT_THAT(Seen::calls(), testing::Contains("OpenProcessToken refused"));
  EXPECT_THAT(Seen::calls(), testing::Contains("WTSQueryUserToken 7"));
  EXPECT_THAT(Seen::calls(), testing::Contains("WTSQuerySessionInformationW 7"));
  EXPECT_THAT(Seen::calls(), testing::Contains("LookupAccountNameW OFFICE\\alice"));
}

// A program run as SYSTEM by a management tool in a user's session: no shell to be opened on its
// desktop, and the token of its own session's user, never the physical console's.
TEST_F(UserAtMachineSeam, AsSystemTheProgramsOwnSessionGivesTheUserNotTheConsoles) {
  const test::ImportPatch shell("GetShellWindow", reinterpret_cast<void*>(&Seen::no_shell));
  const test::ImportPatch session("ProcessIdToSessionId", reinterpret_cast<void*>(&Seen::session_seven));
  const test::ImportPatch query("WTSQueryUserToken", reinterpret_cast<void*>(&Seen::token_of_session));
  const test::ImportPatch console("WTSGetActiveConsoleSessionId", reinterpret_cast<void*>(&Seen::console_session));
  ASSERT_TRUE(shell.patched() && session.patched() && query.patched());
  const auto user = user_at_machine();
  ASSERT_TRUE(user) << user.error().text;
  ASSERT_TRUE(user->token);
  EXPECT_THAT(Seen::calls(), testing::ElementsAre("WTSQueryUserToken 7"));
}

// A service's session, or one whose user has logged off: nobody, and the error says so.
TEST_F(UserAtMachineSeam, NoUserInTheSessionIsAnErrorThatSaysSo) {
  Seen::session_user() = L"";
  const test::ImportPatch shell("GetShellWindow", reinterpret_cast<void*>(&Seen::no_shell));
  const test::ImportPatch session("ProcessIdToSessionId", reinterpret_cast<void*>(&Seen::session_seven));
  const test::ImportPatch query("WTSQueryUserToken", reinterpret_cast<void*>(&Seen::no_tcb_privilege));
  const test::ImportPatch names("WTSQuerySessionInformationW", reinterpret_cast<void*>(&Seen::session_names));
  const test::ImportPatch free_names("WTSFreeMemory", reinterpret_cast<void*>(&Seen::free_session_text));
  const auto user = user_at_machine();
  ASSERT_FALSE(user);
  EXPECT_THAT(user.error().text, testing::StartsWith("the user at the machine cannot be found"));
  EXPECT_THAT(user.error().text, testing::EndsWith("nobody is logged on in this program's session"));
}

// With a token, each of the user's folders is asked for with exactly that token: the program's
// own folders (a null token) would be an administrator's.
TEST_F(UserAtMachineSeam, EveryFolderIsAskedForWithTheUsersToken) {
  auto user = user_at_machine();
  ASSERT_TRUE(user && user->token);
  const test::ImportPatch known("SHGetKnownFolderPath", reinterpret_cast<void*>(&Seen::known_folder));
  ASSERT_TRUE(known.patched());
  const auto folders = user_folders(user->name, user->sid, user->token->get());
  ASSERT_TRUE(folders) << folders.error().text;
  EXPECT_THAT(Seen::tokens(), testing::ElementsAre(user->token->get(), user->token->get(), user->token->get()));
  EXPECT_EQ(folders->desktop, desktop_folder().value());
  EXPECT_EQ(folders->roaming_app_data, roaming_app_data_folder().value());
  EXPECT_EQ(folders->local_app_data, local_app_data_folder().value());
}

// HKEY_LOCAL_MACHINE and HKEY_USERS of this process replaced by scratch keys for a test's life.
class ScratchRegistry {
 public:
  ScratchRegistry() {
    for (auto& [root, path, key] : roots_) {
      path = L"Software\\VKTToolsTests\\users-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(reinterpret_cast<uintptr_t>(root));
      RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
      EXPECT_EQ(RegOverridePredefKey(root, key.get()), ERROR_SUCCESS);
    }
  }
  ~ScratchRegistry() {
    for (auto& [root, path, key] : roots_) {
      RegOverridePredefKey(root, nullptr);
      key.reset();
      RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
  }
  static void set(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value, DWORD type) {
    unique_hkey opened;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, opened.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened.get(), name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

 private:
  struct Root {
    HKEY root;
    std::wstring path;
    unique_hkey key;
  };
  Root roots_[2] = {{HKEY_LOCAL_MACHINE, {}, {}}, {HKEY_USERS, {}, {}}};
};

// Without a token: the profile from ProfileList, the locations from the user's loaded hive, with
// their %USERPROFILE% and %USERNAME%, not the program's; a desktop redirected to a share stays
// on the share, and a location the hive lacks is the default below the profile.
TEST(UserFolders, WithoutATokenTheyComeFromTheProfileListAndTheUsersHive) {
  const ScratchRegistry registry;
  const std::wstring sid = L"S-1-5-21-1-2-3-1001";
  ScratchRegistry::set(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
                       L"ProfileImagePath", L"C:\\Users\\alice.OFFICE", REG_EXPAND_SZ);
  const std::wstring shell_folders = sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  ScratchRegistry::set(HKEY_USERS, shell_folders, L"Desktop", L"\\\\files\\home\\%USERNAME%\\Desktop", REG_EXPAND_SZ);
  ScratchRegistry::set(HKEY_USERS, shell_folders, L"AppData", L"%userprofile%\\AppData\\Roaming", REG_EXPAND_SZ);
  const auto folders = user_folders("OFFICE\\alice", to_utf8(sid), nullptr);
  ASSERT_TRUE(folders) << folders.error().text;
  EXPECT_EQ(folders->desktop, fs::path(L"\\\\files\\home\\alice\\Desktop"));
  EXPECT_EQ(folders->roaming_app_data, fs::path(L"C:\\Users\\alice.OFFICE\\AppData\\Roaming"));
  EXPECT_EQ(folders->local_app_data, fs::path(L"C:\\Users\\alice.OFFICE\\AppData\\Local"));

  const auto unlisted = user_folders("OFFICE\\bob", "S-1-5-21-1-2-3-1002", nullptr);
  ASSERT_FALSE(unlisted);
  EXPECT_THAT(unlisted.error().text, testing::StartsWith("the profile of OFFICE\\bob is not listed: "));
}

TEST(UserFolders, TheirVariablesAreTheirsAndTheMachinesAreTheMachines) {
  wchar_t drive[8] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"SystemDrive", drive, 8), 0u);
  const fs::path profile = L"D:\\Profiles\\alice";
  const struct {
    const wchar_t* value;
    std::wstring expected;
  } cases[] = {
      {L"%USERPROFILE%\\Desktop", L"D:\\Profiles\\alice\\Desktop"},
      {L"%UserProfile%\\AppData\\Roaming", L"D:\\Profiles\\alice\\AppData\\Roaming"},
      {L"\\\\srv\\%USERNAME%$\\Desktop", L"\\\\srv\\alice$\\Desktop"},
      {L"%SystemDrive%\\Shared\\Desktop", std::wstring(drive) + L"\\Shared\\Desktop"},
      {L"E:\\Desktop", L"E:\\Desktop"},
      {L"%USERPROFILE", L"%USERPROFILE"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_user_folder(c.value, profile, L"alice"), c.expected) << to_utf8(c.value);
}

}  // namespace
}  // namespace vkt::platform
