/*
 * Runs each frame in two steps, with the shell's font rebuild between them. before_frame takes in
 * the theme, the pending events and a finished run's archive, and asks the font set for the
 * characters about to be shown. update then draws the dialog or the panel from that state, and the
 * layout it gets back feeds the accessible view and the size request. Keys, clicks and screen
 * reader requests are acted on after drawing, so their effect on the application shows from the
 * next frame.
 */
#include "app/ui/app_window.h"

#include <algorithm>

#include "app/dialog_view.h"
#include "app/ui/embedded_font.h"
#include "app/ui/visuals.h"
#include "platform/utf.h"

namespace vkt {

AppWindow::AppWindow(std::optional<Theme> system_theme, FontSet& fonts, AppSeams seams, DesktopShell* desktop,
                     std::function<void()> wake)
    : fonts_(fonts),
      app_(CreationContext{.system_theme = system_theme,
                           .register_fonts = [&fonts] { add_chinese_font(fonts.definitions(), chinese_font_data()); },
                           .wake = std::move(wake)},
           std::move(seams)),
      desktop_(desktop) {
  // Every fixed text of every language is in the atlas from the first frame on.
  for (const auto& [language, texts] : app_.texts()) {
    for (const auto& [key, text] : texts) fonts_.require(text);
    // The loop above covers only the default style; these two texts are needed in the heading
    // style as well.
    for (const TextKey key : {TextKey::title, TextKey::confirm_collection})
      fonts_.require(lookup(app_.texts(), language, key), TextStyle::heading);
  }
  // Only the fixed wording of the question can be asked for here; before_frame adds the log's name
  // when the dialog is up.
  fonts_.require(confirm_message(app_.texts(), app_.language(), std::string()));
  fonts_.require("0123456789%");
  // Without a desktop shell the indicator stays empty and before_frame skips it.
  if (desktop) run_indicator_.emplace(*desktop);
}

ColourScheme AppWindow::scheme(const ShellFrame& shell) const {
  return shell.high_contrast ? high_contrast_scheme(*shell.high_contrast) : scheme_for(app_.dark_mode());
}

// The order matters: the snapshot follows apply_events so that it holds what the events changed,
// and the fonts come last because they depend on the snapshot. The shell checks for stale fonts
// right after this call, before the GUI frame begins.
void AppWindow::before_frame(ShellFrame& shell) {
  app_.follow_system_theme(shell.system_theme);
  // The whole style is replaced every frame, so a change of theme, contrast or scale needs no
  // handling of its own, and a style value set elsewhere does not last.
  ImGui::GetStyle() = make_style(scheme(shell), shell.scale);
  app_.apply_events();
  snapshot_ = app_.status_snapshot();
  const auto finished = app_.take_finished_run();
  if (run_indicator_) run_indicator_->update(snapshot_, finished);
  // The outer optional says that a run has ended, the inner one whether it left an archive. A run
  // without one leaves archive_ untouched here.
  if (finished && *finished) archive_ = **finished;
  // While a run is on, the former archive is dropped: the status line is no link and there is no
  // path to copy.
  if (snapshot_.is_collecting || snapshot_.worker_running) archive_.reset();
  fonts_.require(snapshot_.text);
  if (app_.show_confirm_dialog() && app_.existing_log()) fonts_.require(*app_.existing_log());
}

namespace {

// Whether a screen reader asked for the action since the last frame.
bool asked_for(const ShellFrame& shell, AccessibleAction action) {
  return std::ranges::find(shell.actions, action) != shell.actions.end();
}

ClientRect client_rect(const Box& box) { return {box.min.x, box.min.y, box.max.x, box.max.y}; }

}  // namespace

// The view chosen here stays for the whole frame, even if handling its input changes the dialog
// flag; the other one is drawn from the next frame.
void AppWindow::update(ShellFrame& shell) {
  const ColourScheme scheme = this->scheme(shell);
  focus_marks_ = focus_marks_ || shell.keys.any();
  if (app_.show_confirm_dialog())
    update_dialog(shell, scheme);
  else
    update_panel(shell, scheme);
}

void AppWindow::update_dialog(ShellFrame& shell, const ColourScheme& scheme) {
  const KeyPresses& keys = shell.keys;
  // update_panel empties dialog_layout_, so an empty one means that the dialog was not up in the
  // last frame. Each opening thus starts from the default focus, not from where Tab left it the
  // time before.
  if (!dialog_layout_) dialog_focus_ = {};  // just opened
  panel_layout_.reset();
  // Tab moves between the two buttons; Enter means yes, Escape no, Space the focused one.
  if (keys.tab) dialog_focus_.on_confirm = !dialog_focus_.on_confirm;
  // Set after the reset above, which would otherwise clear it.
  dialog_focus_.marked = focus_marks_;
  dialog_layout_ = draw_confirm_dialog(app_, fonts_, scheme, shell.scale, dialog_focus_);
  shell.requested_inner_size = dialog_layout_->window.max;
  accessible_ = dialog_accessible_view();
  // Without this return, a key pressed in the same frame as the click would answer a second time.
  if (!app_.show_confirm_dialog()) return;  // answered with the mouse in this frame
  // Confirm is tested first, so Enter and Escape in one frame count as yes. Tab has already moved
  // the focus: Tab and Space together, starting from the confirm button, cancel.
  if (keys.enter || (keys.space && dialog_focus_.on_confirm) || asked_for(shell, AccessibleAction::confirm))
    app_.confirm_collection();
  else if (keys.escape || keys.space || asked_for(shell, AccessibleAction::cancel))
    app_.cancel_collection();
}

void AppWindow::update_panel(ShellFrame& shell, const ColourScheme& scheme) {
  const KeyPresses& keys = shell.keys;
  dialog_layout_.reset();
  // This is the snapshot whose text before_frame asked the fonts for; a newer one could hold
  // characters that are not in the atlas yet.
  PanelView view = make_panel_view(snapshot_, app_.texts(), app_.language());
  view.status_is_link = archive_.has_value();
  // Tab moves between the collect button and, when the status line names an archive, that line.
  if (!view.status_is_link)
    panel_focus_on_link_ = false;
  else if (keys.tab)
    panel_focus_on_link_ = !panel_focus_on_link_;
  auto result = draw_main_panel(view, fonts_, scheme, shell.scale, {panel_focus_on_link_, focus_marks_});
  panel_layout_ = std::move(result.layout);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Never smaller than the present display: with a display of 400 x 300 and a panel ending at 420
  // x 280, the request is 420 x 300. The shell still clamps it to the fixed inner size.
  shell.requested_inner_size = ImVec2{std::max(display.x, panel_layout_->panel.max.x),
                                      std::max(display.y, panel_layout_->panel.max.y)};
  // Must follow the assignment of panel_layout_, which the view reads for its bounds.
  accessible_ = panel_accessible_view(view);

  const bool pressed = keys.enter || keys.space;
  const bool open_folder = result.status_clicked || (pressed && panel_focus_on_link_) ||
                           asked_for(shell, AccessibleAction::show_in_folder);
  // A screen reader's request may stem from an earlier frame's view, so the link is checked
  // against this frame's state.
  if (view.status_is_link && open_folder) show_archive_in_folder();
  // Copying works wherever the focus is; it needs only an archive and a desktop shell.
  if (archive_ && keys.copy && desktop_) desktop_->copy_text(*archive_);
  // The collect button is the panel's first control: Enter or Space press it unless the focus
  // moved on to the status line.
  if (result.collect_clicked ||
      (view.show_button && ((pressed && !panel_focus_on_link_) || asked_for(shell, AccessibleAction::collect))))
    app_.request_collection();
}

void AppWindow::show_archive_in_folder() {
  if (archive_ && desktop_) desktop_->show_in_folder(platform::to_path(*archive_));
}

AccessibleView AppWindow::panel_accessible_view(const PanelView& view) const {
  const PanelLayout& layout = *panel_layout_;
  AccessibleView accessible{.name = view.heading, .items = {}};
  accessible.items.push_back({.role = AccessibleRole::static_text,
                              .name = view.heading,
                              .bounds = client_rect(layout.heading)});
  accessible.items.push_back({.role = AccessibleRole::progress_bar,
                              .name = app_.text(TextKey::progress_bar),
                              .value = view.bar_caption,
                              .bounds = client_rect(layout.bar)});
  accessible.items.push_back({.role = AccessibleRole::static_text,
                              .name = view.status_text,
                              .value = archive_.value_or(""),
                              .description = archive_ ? app_.text(TextKey::copy_path) : "",
                              .bounds = client_rect(layout.status)});
  // The button stays in the list even when it is not drawn, marked hidden and unavailable with
  // empty bounds, so the items before the link keep their positions from frame to frame.
  accessible.items.push_back({.role = AccessibleRole::push_button,
                              .name = view.button_label,
                              .bounds = layout.button ? client_rect(*layout.button) : ClientRect{},
                              .focusable = view.show_button,
                              .focused = view.show_button && !panel_focus_on_link_,
                              .unavailable = !view.show_button,
                              .hidden = !view.show_button,
                              .action = AccessibleAction::collect});
  // status_is_link was set from archive_ in the same update, so the archive is there to be read.
  if (view.status_is_link)
    accessible.items.push_back({.role = AccessibleRole::link,
                                .name = app_.text(TextKey::open_folder),
                                .value = *archive_,
                                .bounds = client_rect(layout.status),
                                .focusable = true,
                                .focused = panel_focus_on_link_,
                                .action = AccessibleAction::show_in_folder});
  return accessible;
}

// Needs dialog_layout_ to be set, so update_dialog calls it after drawing. Exactly one of the two
// buttons is reported as focused, since both read on_confirm.
AccessibleView AppWindow::dialog_accessible_view() const {
  const DialogLayout& layout = *dialog_layout_;
  const DialogView view = make_dialog_view(app_.texts(), app_.language(), app_.existing_log());
  AccessibleView accessible{.name = view.title, .items = {}};
  accessible.items.push_back({.role = AccessibleRole::static_text,
                              .name = view.message,
                              .bounds = client_rect(layout.message)});
  accessible.items.push_back({.role = AccessibleRole::push_button,
                              .name = view.confirm_label,
                              .bounds = client_rect(layout.confirm_button),
                              .focusable = true,
                              .focused = dialog_focus_.on_confirm,
                              .action = AccessibleAction::confirm});
  accessible.items.push_back({.role = AccessibleRole::push_button,
                              .name = view.cancel_label,
                              .bounds = client_rect(layout.cancel_button),
                              .focusable = true,
                              .focused = !dialog_focus_.on_confirm,
                              .action = AccessibleAction::cancel});
  return accessible;
}

}  // namespace vkt
