#pragma once
// The desktop shell of Windows for the window: progress on its taskbar button through
// ITaskbarList3, a file shown in Explorer through SHOpenFolderAndSelectItems, and text put on the
// clipboard. Each may be missing or fail (an old system, no Explorer, the clipboard held by
// another program); the window goes on as before.
#include <windows.h>
#include <shobjidl.h>

#include "app/run_indicator.h"
#include "platform/com_apartment.h"
#include "platform/unique_handle.h"

namespace vkt::shell {

class WindowsDesktopShell final : public DesktopShell {
 public:
  // Joins COM on this (the window's) thread for as long as it lives.
  explicit WindowsDesktopShell(HWND window);
  ~WindowsDesktopShell() override;
  WindowsDesktopShell(const WindowsDesktopShell&) = delete;
  WindowsDesktopShell& operator=(const WindowsDesktopShell&) = delete;

  void show_taskbar_progress(const TaskbarProgress& progress) override;
  void show_in_folder(const std::filesystem::path& file) override;
  void copy_text(const std::string& text) override;

 private:
  HWND window_;
  // Declared before every COM object, so that COM stays joined until they are released.
  platform::ComApartment com_;
  // Made on first use: the taskbar button exists by then.
  platform::com_ptr<ITaskbarList3> taskbar_;
};

}  // namespace vkt::shell
