#include "app/ui/app_window.h"


#include <algorithm>

#include "app/dialog_view.h"
#include "app/ui/embedded_font.h"
#include "app/ui/visuals.h"

namespace vkt {

AppWindow::AppWindow(std::optional<Theme> system_theme, FontSet& fonts, AppSeams seams, DesktopShell* desktop,
                     std::function<void()> wake)
    : fonts_(fonts),
      app_(CreationContext{.system_theme = system_theme,
                           .register_fonts = [&fonts] { add_chinese_font(fonts.definitions(), chinese_font_data()); },
                           .wake = std::move(wake)},
           std::move(seams)) {
  // Every fixed text of every language is in the atlas from the first frame on.
  for (const auto& [language, texts] : app_.texts()) {
    for (const auto& [key, text] : texts) fonts_.require(text);
    for (const TextKey key : {TextKey::title, TextKey::confirm_collection})
      fonts_.require(lookup(app_.texts(), language, key), TextStyle::heading);
  }
  fonts_.require(confirm_message(app_.texts(), app_.language(), std::string()));
  fonts_.require("0123456789%");
  if (desktop) run_indicator_.emplace(*desktop);
}

ColourScheme AppWindow::scheme(const ShellFrame& shell) const {
  return shell.high_contrast ? high_contrast_scheme(*shell.high_contrast) : scheme_for(app_.dark_mode());
}

void AppWindow::before_frame(ShellFrame& shell) {
  app_.follow_system_theme(shell.system_theme);
  ImGui::GetStyle() = make_style(scheme(shell), shell.scale);
  app_.apply_events();
  snapshot_ = app_.status_snapshot();
  const auto finished = app_.take_finished_run();
  if (run_indicator_) run_indicator_->update(snapshot_, finished);
  fonts_.require(snapshot_.text);
  if (app_.show_confirm_dialog() && app_.existing_log()) fonts_.require(*app_.existing_log());
}

void AppWindow::update(ShellFrame& shell) {
  const ColourScheme scheme = this->scheme(shell);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImVec2 extent{0.0f, 0.0f};
  const KeyPresses keys = shell.keys;
  focus_marks_ = focus_marks_ || keys.any();
  if (app_.show_confirm_dialog()) {
    if (!dialog_layout_) dialog_focus_ = {};  // just opened
    panel_layout_.reset();
    // Tab moves between the two buttons; Enter means yes, Escape no, Space the focused one.
    if (keys.tab) dialog_focus_.on_confirm = !dialog_focus_.on_confirm;
    dialog_focus_.marked = focus_marks_;
    dialog_layout_ = draw_confirm_dialog(app_, fonts_, scheme, shell.scale, dialog_focus_);
    extent = dialog_layout_->window.max;
    if (app_.show_confirm_dialog()) {  // not answered with the mouse in this frame
      if (keys.enter || (keys.space && dialog_focus_.on_confirm))
        app_.confirm_collection();
      else if (keys.escape || keys.space)
        app_.cancel_collection();
    }
  } else {
    dialog_layout_.reset();
    const PanelView view = make_panel_view(snapshot_, app_.texts(), app_.language());
    auto result = draw_main_panel(view, fonts_, scheme, shell.scale, focus_marks_);
    panel_layout_ = std::move(result.layout);
    extent = {std::max(display.x, panel_layout_->panel.max.x), std::max(display.y, panel_layout_->panel.max.y)};
    // The collect button is the panel's one control, so it has the focus: Enter or Space press it.
    if (result.collect_clicked || (view.show_button && (keys.enter || keys.space))) app_.request_collection();
  }
  shell.requested_inner_size = extent;
}

}  // namespace vkt
