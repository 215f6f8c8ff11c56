#include "app/shell/windows_desktop_shell.h"

#include <shlobj.h>

#include <cmath>

#include "platform/clipboard.h"

namespace vkt::shell {
namespace {

TBPFLAG taskbar_flag(TaskbarState state) {
  switch (state) {
    case TaskbarState::normal:
      return TBPF_NORMAL;
    case TaskbarState::error:
      return TBPF_ERROR;
    case TaskbarState::none:
      break;
  }
  return TBPF_NOPROGRESS;
}

}  // namespace

WindowsDesktopShell::WindowsDesktopShell(HWND window) : window_(window) {}

WindowsDesktopShell::~WindowsDesktopShell() = default;

void WindowsDesktopShell::show_taskbar_progress(const TaskbarProgress& progress) {
  if (!taskbar_) {
    platform::com_ptr<ITaskbarList3> made;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(made.put()))) ||
        FAILED(made->HrInit()))
      return;
    taskbar_ = std::move(made);
  }
  // The value first: setting it also turns a cleared button's state back to normal.
  if (progress.state != TaskbarState::none) {
    constexpr ULONGLONG total = 1000;
    const auto done = static_cast<ULONGLONG>(std::lround(progress.fraction * static_cast<float>(total)));
    taskbar_->SetProgressValue(window_, done, total);
  }
  taskbar_->SetProgressState(window_, taskbar_flag(progress.state));
}

void WindowsDesktopShell::show_in_folder(const std::filesystem::path& file) {
  const platform::unique_item_list item(ILCreateFromPathW(file.c_str()));
  if (!item) return;
  // The item list of the file alone: its folder opens with the file selected.
  SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
}

void WindowsDesktopShell::copy_text(const std::string& text) { (void)platform::copy_to_clipboard(window_, text); }

}  // namespace vkt::shell
