#pragma once
// The frame function of the log collector window: colour scheme, event intake and snapshot
// before the frame; then either the confirmation dialog or the main panel, and the size request.
#include <functional>
#include <optional>

#include "app/app_state.h"
#include "app/run_indicator.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/main_panel.h"
#include "app/ui/window_app.h"

namespace vkt {

class AppWindow : public WindowApp {
 public:
  // Builds the application object, which registers the fonts with `fonts`. Runs are shown on
  // the desktop shell, when there is one, as well. `wake` brings the shell's loop a frame when a
  // run sends news.
  AppWindow(std::optional<Theme> system_theme, FontSet& fonts, AppSeams seams = AppSeams::real(),
            DesktopShell* desktop = nullptr, std::function<void()> wake = {});

  void before_frame(ShellFrame& shell) override;
  void update(ShellFrame& shell) override;
  const AccessibleView& accessible_view() const override { return accessible_; }

  LogCollectorApp& app() { return app_; }
  const StatusSnapshot& snapshot() const { return snapshot_; }
  // What the last frame drew (one of the two).
  const std::optional<PanelLayout>& panel_layout() const { return panel_layout_; }
  const std::optional<DialogLayout>& dialog_layout() const { return dialog_layout_; }

 private:
  // The user's high-contrast colours when they are on, else the scheme of the theme.
  ColourScheme scheme(const ShellFrame& shell) const;
  void update_dialog(ShellFrame& shell, const ColourScheme& scheme);
  void update_panel(ShellFrame& shell, const ColourScheme& scheme);
  void show_archive_in_folder();
  AccessibleView panel_accessible_view(const PanelView& view) const;
  AccessibleView dialog_accessible_view() const;

  FontSet& fonts_;
  LogCollectorApp app_;
  StatusSnapshot snapshot_;
  std::optional<PanelLayout> panel_layout_;
  std::optional<DialogLayout> dialog_layout_;
  DesktopShell* desktop_;
  std::optional<RunIndicator> run_indicator_;
  // The archive of the last run, while the panel shows it: the status line opens its folder and
  // Ctrl+C copies its path.
  std::optional<std::string> archive_;
  AccessibleView accessible_;
  // Keyboard: the focus marks appear once a key was used, as on Windows; the dialog opens with
  // the focus on its confirm button.
  bool focus_marks_ = false;
  DialogFocus dialog_focus_;
  bool panel_focus_on_link_ = false;
};

}  // namespace vkt
