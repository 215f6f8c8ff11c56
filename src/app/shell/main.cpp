// VKTTools: the log collector window. Detaches from any console, becomes DPI aware, and runs the
// window until it is closed; a collection still running ends with the process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/dpi.h"
#include "app/shell/window_shell.h"
#include "app/ui/app_window.h"
#include "platform/redirection_trust.h"

int main() {
  // Before anything opens a path in the user's folders; older systems go without.
  (void)vkt::platform::enforce_redirection_trust();
  // The low byte of GetVersion is the major version: Vista and later.
  if (LOBYTE(LOWORD(GetVersion())) >= 6) FreeConsole();
  vkt::shell::enable_dpi_awareness();
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);

  const vkt::WindowSettings settings;
  const auto outcome =
      vkt::shell::run_native(settings, screen_width, screen_height, [](vkt::shell::ShellCreation& shell) {
        return std::make_unique<vkt::AppWindow>(shell.system_theme, shell.fonts, vkt::AppSeams::real(),
                                                &shell.desktop, shell.wake);
      });
  if (!outcome) std::fprintf(stderr, "Application error: %s\n", outcome.error().text.c_str());
  std::fflush(nullptr);
  // A collection may still be running: it ends with the process, here, before anything it may
  // still use is torn down.
  std::_Exit(outcome ? 0 : 1);
}
