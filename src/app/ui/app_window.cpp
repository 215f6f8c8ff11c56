#include "app/ui/app_window.h"

#include <algorithm>

#include "app/dialog_view.h"
#include "app/ui/embedded_font.h"
#include "app/ui/visuals.h"

namespace vkt {

AppWindow::AppWindow(std::optional<Theme> system_theme, FontSet& fonts, AppSeams seams, DesktopShell* desktop)
    : fonts_(fonts),
      app_(CreationContext{.system_theme = system_theme,
                           .register_fonts = [&fonts] { add_chinese_font(fonts.definitions(), chinese_font_data()); }},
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

void AppWindow::before_frame(ShellFrame& shell) {
  app_.follow_system_theme(shell.system_theme);
  ImGui::GetStyle() = make_style(scheme_for(app_.dark_mode()), shell.scale);
  app_.apply_events();
  snapshot_ = app_.status_snapshot();
  const auto finished = app_.take_finished_run();
  if (run_indicator_) run_indicator_->update(snapshot_, finished);
  fonts_.require(snapshot_.text);
  if (app_.show_confirm_dialog() && app_.existing_log()) fonts_.require(*app_.existing_log());
}

void AppWindow::update(ShellFrame& shell) {
  const ColourScheme scheme = scheme_for(app_.dark_mode());
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImVec2 extent{0.0f, 0.0f};
  if (app_.show_confirm_dialog()) {
    panel_layout_.reset();
    dialog_layout_ = draw_confirm_dialog(app_, fonts_, scheme, shell.scale);
    extent = dialog_layout_->window.max;
  } else {
    dialog_layout_.reset();
    auto result =
        draw_main_panel(make_panel_view(snapshot_, app_.texts(), app_.language()), fonts_, scheme, shell.scale);
    panel_layout_ = std::move(result.layout);
    extent = {std::max(display.x, panel_layout_->panel.max.x), std::max(display.y, panel_layout_->panel.max.y)};
    if (result.collect_clicked) app_.request_collection();
  }
  shell.requested_inner_size = extent;
}

}  // namespace vkt
