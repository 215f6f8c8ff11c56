/*
 * Runs the system's folder picker modally and turns the chosen shell item into a file system path;
 * failing to create the dialog, cancelling it and failing to read its result all give the same
 * empty answer.
 */
#include "platform/folder_dialog.h"

#include <windows.h>
#include <shobjidl.h>

#include "platform/com_apartment.h"
#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::platform {

std::optional<std::filesystem::path> pick_folder(std::string_view title) {
  // Declared first, so that it is destroyed last, after the interface pointers below have released
  // their objects.
  const ComApartment com;
  com_ptr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's own options, because SetOptions replaces the whole set.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  const std::wstring wide_title = to_utf16(title);
  dialog->SetTitle(wide_title.c_str());
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;

  com_ptr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
  unique_cotaskmem_string path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return std::nullopt;
  return std::filesystem::path(path.get());
}

}  // namespace vkt::platform
