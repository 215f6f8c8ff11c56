#include "platform/folder_dialog.h"

#include <windows.h>
#include <shobjidl.h>

#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::platform {
namespace {

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
};

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool must_uninit = SUCCEEDED(init);
  scope_exit uninit([&] {
    if (must_uninit) CoUninitialize();
  });

  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  const std::wstring wide_title = to_utf16(title);
  dialog.p->SetTitle(wide_title.c_str());
  if (FAILED(dialog.p->Show(nullptr))) return std::nullopt;

  ComPtr<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
  unique_cotaskmem_string path;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return std::nullopt;
  return std::filesystem::path(path.get());
}

}  // namespace vkt::platform
