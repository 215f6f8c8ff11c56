/*
 * Notes the path and security descriptor of each CreateDirectoryW call that comes through the
 * patched import, then passes the call on to the system. The list is one static shared by all
 * recorders, and constructing a recorder empties it, so use one at a time.
 */
#include "support/folder_creations.h"

#include <windows.h>

#include <sddl.h>

#include <mutex>

namespace vkt::test {
namespace {

// A patched import has no room for a context: the one recorder's list lives here.
struct Recorded {
  std::mutex mutex;
  std::vector<FolderCreation> folders;
};
Recorded& recorded() {
  static Recorded instance;
  return instance;
}

BOOL WINAPI recording_create_directory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
  // The descriptor stays empty when the caller gives none or it cannot be converted to text.
  FolderCreation created{path, {}};
  if (attributes && attributes->lpSecurityDescriptor) {
    wchar_t* sddl = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                             &sddl, nullptr)) {
      created.descriptor = sddl;
      // The conversion allocates the string and leaves freeing it to the caller; the text has been
      // copied by now.
      LocalFree(sddl);
    }
  }
  {
    // Noted before the folder is made, so attempts that fail are listed too. The lock ends with
    // this block and is not held during the system's call.
    const std::lock_guard lock(recorded().mutex);
    recorded().folders.push_back(std::move(created));
  }
  // The system's own, not this program's patched import.
  const auto original = reinterpret_cast<decltype(&CreateDirectoryW)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateDirectoryW")));
  return original(path, attributes);
}

}  // namespace

FolderCreations::FolderCreations() : patch_("CreateDirectoryW", reinterpret_cast<void*>(&recording_create_directory)) {
  const std::lock_guard lock(recorded().mutex);
  recorded().folders.clear();
}

FolderCreations::~FolderCreations() = default;

std::vector<FolderCreation> FolderCreations::created() const {
  const std::lock_guard lock(recorded().mutex);
  return recorded().folders;
}

}  // namespace vkt::test
