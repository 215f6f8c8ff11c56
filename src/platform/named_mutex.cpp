#include "platform/named_mutex.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <string>
#include <vector>

#include "platform/utf.h"

namespace vkt::platform {
namespace {

constexpr DWORD taking_rights = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  std::array<BYTE, SECURITY_MAX_SID_SIZE> known{};
  DWORD size = static_cast<DWORD>(known.size());
  return CreateWellKnownSid(type, nullptr, known.data(), &size) && EqualSid(sid, known.data());
}

bool is_this_programs_user(PSID sid) {
  unique_handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::byte> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return false;
  return EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

// "DOMAIN\name" where the system knows the account, its SID's text otherwise.
std::string account_text(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return to_utf8(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  unique_localmem text;
  if (ConvertSidToStringSidW(sid, text.put())) return to_utf8(text.get());
  return "an unknown account";
}

// What owns an existing mutex: nothing when it is one of ours, else what to call it.
Result<std::optional<std::string>> foreign_owner(HANDLE mutex) {
  PSID owner = nullptr;
  unique_localmem_descriptor descriptor;
  if (const DWORD error = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                          nullptr, nullptr, descriptor.put());
      error != ERROR_SUCCESS)
    return fail(os_error(error));
  // Windows gives every object an owner; Wine gives none to one made without a descriptor.
  if (!owner || is_owner_of_ours(owner)) return std::nullopt;
  return "a mutex owned by " + account_text(owner);
}

// CreateMutexExW with the shared descriptor, owned by the Administrators group where this
// program may set that owner; and the error it left, ERROR_ALREADY_EXISTS for an existing one.
struct Opened {
  unique_handle handle;
  DWORD error = 0;
};

Result<Opened> create_or_open(const std::wstring& name) {
  Opened opened;
  for (const bool owned_by_administrators : {true, false}) {
    VKT_TRY_ASSIGN(const auto descriptor, shared_mutex_descriptor(owned_by_administrators));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // The descriptor counts only when the mutex is new; an existing one is opened with these rights.
    opened.handle.reset(CreateMutexExW(&attributes, name.c_str(), 0, taking_rights));
    opened.error = GetLastError();
    // Only an elevated administrator or SYSTEM may make Administrators the owner.
    if (opened.handle || opened.error != ERROR_INVALID_OWNER) break;
  }
  return opened;
}

}  // namespace

bool is_owner_of_ours(PSID owner) {
  return is_well_known(owner, WinBuiltinAdministratorsSid) || is_well_known(owner, WinLocalSystemSid) ||
         is_this_programs_user(owner);
}

Result<unique_localmem_descriptor> shared_mutex_descriptor(bool owned_by_administrators) {
  // GA for Administrators (BA) and SYSTEM (SY); SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE
  // (0x00120001) for authenticated users (AU).
  const std::wstring dacl = L"D:(A;;GA;;;BA)(A;;GA;;;SY)(A;;0x00120001;;;AU)";
  unique_localmem_descriptor descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW((owned_by_administrators ? L"O:BA" + dacl : dacl).c_str(),
                                                            SDDL_REVISION_1, descriptor.put(), nullptr))
    return fail(last_os_error());
  return descriptor;
}

Result<NamedMutex::Taken> NamedMutex::try_take(std::wstring_view name) {
  VKT_TRY_ASSIGN(auto opened, create_or_open(std::wstring(name)));
  unique_handle handle = std::move(opened.handle);
  if (!handle) {
    switch (opened.error) {
      // No mutex of ours refuses these rights to anyone: somebody made it to keep collections out.
      case ERROR_ACCESS_DENIED:
        return Taken(std::unexpect, Held{false, "a mutex that refuses this program"});
      // An event, semaphore, timer, job or file mapping of that name.
      case ERROR_INVALID_HANDLE:
        return Taken(std::unexpect, Held{false, "an object of another kind"});
      default:
        return fail(os_error(opened.error));
    }
  }
  if (opened.error == ERROR_ALREADY_EXISTS) {
    VKT_TRY_ASSIGN(auto foreign, foreign_owner(handle.get()));
    if (foreign) return Taken(std::unexpect, Held{false, std::move(*foreign)});
  }
  switch (WaitForSingleObject(handle.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last holder ended without dropping it
      return Taken(NamedMutex(std::move(handle)));
    case WAIT_TIMEOUT:
      return Taken(std::unexpect, Held{});
    default:
      return fail(last_os_error());
  }
}

NamedMutex::~NamedMutex() {
  if (handle_) ReleaseMutex(handle_.get());
}

}  // namespace vkt::platform
