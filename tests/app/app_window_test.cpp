// The frame function through the GUI library without a window: layout of the panel, the
// collect button, the dialog's two answers, the schemes, and the characters in the font atlas.
#include "app/ui/app_window.h"

#include <gtest/gtest.h>

#include "app/colour_scheme.h"
#include "app/dialog_view.h"
#include "app/glyph_coverage.h"
#include "app/ui/visuals.h"
#include "support/app_test_support.h"
#include "support/headless_gui.h"
#include "platform/utf.h"
#include "support/test_support.h"

namespace vkt {
namespace {

using test::centre;
using test::HeadlessGui;
using test::ScriptedWorker;

// The tests draw frames of the window without a screen, then read back what was laid out, which
// colours were drawn and which glyphs the font holds. A layout exists only after a frame, and
// clicks aim at boxes taken from it, so a test draws first, acts next and often draws again to see
// the outcome. A frame shows either the panel or the dialog, and the layout of the other is empty.
// The collection itself is a scripted worker, whose events reach the window at its next frame.
class AppWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { worker_->release(); }

  // The script is handed over as worker_ holds it now, so a test replaces worker_ before it makes
  // the next window.
  std::unique_ptr<AppWindow> make_window(Language language = "en", std::optional<Theme> theme = std::nullopt) {
    return std::make_unique<AppWindow>(theme, gui_.fonts(), test::test_seams(desktop_.path(), worker_, language));
  }

  // Clicks the collect button and draws the dialog that the package on the desktop brings.
  void open_dialog(AppWindow& window, std::optional<Theme> theme) {
    // The pointer is parked in a corner, here and again after the click, so that no button is
    // drawn hovered when a test looks at its colours.
    ImGui::GetIO().MousePos = {1.0f, 1.0f};
    gui_.frame(window, theme);
    // Checked before the click, which needs the button's box from the frame just drawn.
    ASSERT_TRUE(window.panel_layout() && window.panel_layout()->button);
    gui_.click(window, centre(*window.panel_layout()->button), theme);
    ImGui::GetIO().MousePos = {1.0f, 1.0f};
    gui_.frame(window, theme);
  }

  // Every character of the text has its own glyph in the font (no fallback glyph).
  static void expect_glyphs(ImFont* font, const std::string& text) {
    for (const char32_t c : code_points(text)) {
      // Control characters such as a line break are not drawn and need no glyph.
      if (c < 0x20) continue;
      // The plain lookup would return the font's fallback glyph for a missing character and hide
      // the gap; this one returns null.
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << "U+" << std::hex << static_cast<unsigned>(c) << " in " << text;
    }
  }

  HeadlessGui gui_;
  test::TempDir desktop_;
  std::shared_ptr<ScriptedWorker> worker_ = ScriptedWorker::create();
};

TEST_F(AppWindowTest, PanelItemsFollowOneAnotherCentredFromTheTop) {
  auto window = make_window();
  const ShellFrame shell = gui_.frame(*window);
  ASSERT_TRUE(window->panel_layout());
  const PanelLayout& layout = *window->panel_layout();

  // Margin 8, gap 20, heading 18, spacing 3, gap 20, bar 18, spacing 3, gap 10, status, spacing 3,
  // gap 20, button.
  EXPECT_FLOAT_EQ(layout.heading.min.y, 28.0f);
  EXPECT_FLOAT_EQ(layout.heading.height(), 18.0f);
  // Half of the window's 350 points. It is compared with a tolerance because the place follows
  // from the measured width of the text.
  EXPECT_NEAR(centre(layout.heading).x, 175.0f, 0.01f);
  // The bar takes 250 of the 350 points, which leaves (350 - 250) / 2 = 50 on each side.
  EXPECT_FLOAT_EQ(layout.bar.min.x, 50.0f);
  // The heading starts at 8 + 20 = 28; its 18, the spacing of 3 and the gap of 20 lead to 69. From
  // there the bar's 18, the spacing of 3 and the gap of 10 lead to the status line at 100.
  EXPECT_FLOAT_EQ(layout.bar.min.y, 69.0f);
  EXPECT_FLOAT_EQ(layout.bar.width(), 250.0f);
  EXPECT_FLOAT_EQ(layout.bar.height(), 18.0f);
  EXPECT_FLOAT_EQ(layout.status.min.y, 100.0f);
  EXPECT_EQ(layout.status_lines, (std::vector<std::string>{"Ready to collect logs"}));
  ASSERT_TRUE(layout.button);
  // The 12.5 is the height of the single status line, so the button starts at 135.5.
  EXPECT_FLOAT_EQ(layout.button->min.y, 100.0f + 12.5f + 3.0f + 20.0f);
  EXPECT_FLOAT_EQ(layout.button->height(), 18.0f);
  EXPECT_NEAR(centre(*layout.button).x, 175.0f, 0.01f);
  EXPECT_GT(layout.button->width(), 8.0f);

  // The size asked of the window is its current inner size.
  ASSERT_TRUE(shell.requested_inner_size);
  EXPECT_EQ(shell.requested_inner_size->x, 350.0f);
  EXPECT_EQ(shell.requested_inner_size->y, 220.0f);
}

TEST_F(AppWindowTest, SizesScaleWithTheDisplay) {
  // Twice the pixels at a scale of 2 is the same window of 350 by 220 points, so each length
  // doubles: the heading's 28 becomes 56 and the bar's 250 becomes 500.
  HeadlessGui gui({700.0f, 440.0f});
  auto window = std::make_unique<AppWindow>(std::nullopt, gui.fonts(), test::test_seams(desktop_.path(), worker_));
  gui.frame(*window, std::nullopt, 2.0f);
  const PanelLayout& layout = *window->panel_layout();
  EXPECT_FLOAT_EQ(layout.heading.min.y, 56.0f);
  EXPECT_FLOAT_EQ(layout.heading.height(), 36.0f);
  EXPECT_FLOAT_EQ(layout.bar.min.x, 100.0f);
  EXPECT_FLOAT_EQ(layout.bar.width(), 500.0f);
  EXPECT_FLOAT_EQ(layout.bar.height(), 36.0f);
}

TEST_F(AppWindowTest, LongStatusWrapsAtThePanelWidth) {
  auto window = make_window();
  window->app().start_collection();
  ASSERT_TRUE(worker_->wait_started());
  const std::string saved =
      "Logs saved to: C:\\users\\someone\\Desktop\\VKT_kelvorne_1.2.3_orvyn_4.5.6_1700000000_uins.zip";
  // The event has no key, so the window shows its text as it is.
  worker_->send({{saved, 1.0f}});
  gui_.frame(*window);
  const PanelLayout& layout = *window->panel_layout();
  ASSERT_GE(layout.status_lines.size(), 2u);
  std::string joined;
  for (const auto& line : layout.status_lines) {
    // 334 is the window's 350 less the margin of 8 on each side. The line is measured without
    // wrapping, at the size of the body text.
    EXPECT_LE(gui_.fonts().font(TextStyle::body)->CalcTextSizeA(12.5f, FLT_MAX, 0.0f, line.c_str()).x, 334.0f) << line;
    joined += line;
  }
  // Only blanks at the breaks are left out.
  const auto without_blanks = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  // Blanks are taken from both sides because the test does not know where the breaks fall; any
  // other character lost or doubled still shows.
  EXPECT_EQ(without_blanks(joined), without_blanks(saved));
  EXPECT_FLOAT_EQ(layout.status.height(), 12.5f * static_cast<float>(layout.status_lines.size()));
  EXPECT_FALSE(layout.button);  // the worker is still alive
}

TEST_F(AppWindowTest, ClickingCollectStartsARunAndHidesTheButton) {
  auto window = make_window();
  gui_.frame(*window);
  // A copy, since the frames that follow make a new layout, and that one has no button.
  const Box button = *window->panel_layout()->button;
  gui_.click(*window, centre(button));
  ASSERT_TRUE(worker_->wait_started());
  gui_.frame(*window);
  EXPECT_FALSE(window->panel_layout()->button);
  EXPECT_EQ(window->panel_layout()->status_lines, (std::vector<std::string>{"Collecting logs..."}));
  EXPECT_EQ(worker_->started(), 1);
}

TEST_F(AppWindowTest, DialogReplacesThePanelAndNoReturnsToItUnchanged) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window();
  gui_.frame(*window);
  // A copy, to compare with the panel that comes back after the dialog has replaced this layout.
  const PanelLayout before = *window->panel_layout();
  gui_.click(*window, centre(*before.button));
  gui_.frame(*window);
  ASSERT_TRUE(window->dialog_layout());
  EXPECT_FALSE(window->panel_layout());
  // It refers to the window's current layout, so it is good only until the next frame; the click
  // on "no" reads it before drawing anything.
  const DialogLayout& dialog = *window->dialog_layout();

  EXPECT_NEAR(centre(dialog.window).x, 175.0f, 0.5f);
  EXPECT_NEAR(centre(dialog.window).y, 110.0f, 0.5f);
  EXPECT_FLOAT_EQ(dialog.content.width(), 330.0f);
  EXPECT_FLOAT_EQ(dialog.content.height(), 180.0f);
  // The content's 330 less 10 on each side.
  EXPECT_FLOAT_EQ(dialog.message.width(), 310.0f);
  EXPECT_FLOAT_EQ(dialog.message.min.x, dialog.content.min.x + 10.0f);
  // Four lines of 12.5 and 4 more make 54, the least height of the box; a longer message may make
  // it taller.
  EXPECT_GE(dialog.message.height(), 4 * 12.5f + 4.0f);
  EXPECT_FLOAT_EQ(dialog.message.min.y, dialog.content.min.y + 10.0f);
  ASSERT_FALSE(dialog.message_lines.empty());
  EXPECT_EQ(dialog.message_lines.back(), "Found log package: VKT_sample.zip");
  // An empty line sets the file's name apart from the question above it.
  EXPECT_EQ(dialog.message_lines[dialog.message_lines.size() - 2], "");
  EXPECT_FLOAT_EQ(dialog.confirm_button.width(), 330.0f);
  EXPECT_FLOAT_EQ(dialog.confirm_button.min.x, dialog.content.min.x);
  EXPECT_FLOAT_EQ(dialog.confirm_button.height(), 30.0f);
  // Below the message come the usual spacing of 3 and a gap of 20, and between the two buttons 10.
  EXPECT_FLOAT_EQ(dialog.confirm_button.min.y, dialog.message.max.y + 3.0f + 20.0f);
  EXPECT_FLOAT_EQ(dialog.cancel_button.min.y, dialog.confirm_button.max.y + 10.0f);

  gui_.click(*window, centre(dialog.cancel_button));
  gui_.frame(*window);
  ASSERT_TRUE(window->panel_layout());
  EXPECT_EQ(window->panel_layout()->status_lines, before.status_lines);
  EXPECT_TRUE(window->panel_layout()->button);
  // "No" forgets nothing: the name that was found stays until the next request.
  EXPECT_EQ(window->app().existing_log(), "VKT_sample.zip");
  EXPECT_EQ(worker_->started(), 0);
}

TEST_F(AppWindowTest, YesStartsTheRun) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  // Chinese, so the status line also shows that a run started from the dialog speaks the window's
  // language.
  auto window = make_window("zh");
  gui_.frame(*window);
  gui_.click(*window, centre(*window->panel_layout()->button));
  gui_.frame(*window);
  ASSERT_TRUE(window->dialog_layout());
  gui_.click(*window, centre(window->dialog_layout()->confirm_button));
  ASSERT_TRUE(worker_->wait_started());
  gui_.frame(*window);
  ASSERT_TRUE(window->panel_layout());
  EXPECT_EQ(window->panel_layout()->status_lines, (std::vector<std::string>{"正在收集日志..."}));
  EXPECT_FALSE(window->panel_layout()->button);
  EXPECT_EQ(worker_->started(), 1);
}

TEST_F(AppWindowTest, DialogContentKeepsTheDarkLookInTheLightScheme) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window("en", Theme::light);
  gui_.frame(*window, Theme::light);
  const Box button = *window->panel_layout()->button;
  // Seen first on the panel, so that its absence from the dialog further down means something.
  EXPECT_TRUE(gui_.colours_in(button).contains(to_imgui(light_scheme().button_rest.fill)));
  gui_.click(*window, {1.0f, 1.0f}, Theme::light);  // away from the button: nothing
  EXPECT_FALSE(window->dialog_layout());
  gui_.click(*window, centre(button), Theme::light);
  ImGui::GetIO().MousePos = {1.0f, 1.0f};
  gui_.frame(*window, Theme::light);
  ASSERT_TRUE(window->dialog_layout());
  // ImGui keeps colours as fractions of 1, so the red channel times 255 gives 248, the light
  // scheme's fill.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x * 255.0f, 248.0f);  // frame: main scheme
  const auto colours = gui_.colours_in(window->dialog_layout()->cancel_button);
  EXPECT_TRUE(colours.contains(to_imgui(dark_scheme().button_rest.fill)));
  // The dark fill alone would not be enough: the light one must not be drawn in the same place as
  // well.
  EXPECT_FALSE(colours.contains(to_imgui(light_scheme().button_rest.fill)));
}

// The several-software form of an archive name with long versions: the longest name a user
// meets on the desktop.
constexpr const char* long_package = "VKT_kelvorne_10.24.1033.2_orvyn_7.3.0.112_1767312000_2_ins.zip";

TEST_F(AppWindowTest, DialogLiesInsideTheWindowInEveryLanguageAndScheme) {
  test::write_text(desktop_ / long_package, "zip");
  for (const Language language : {"en", "zh", "ru"}) {
    // One window serves both themes. Cancelling at the end of each pass brings back the panel,
    // whose button the next pass clicks.
    auto window = make_window(language);
    for (const Theme theme : {Theme::dark, Theme::light}) {
      SCOPED_TRACE(language + (theme == Theme::dark ? " dark" : " light"));
      open_dialog(*window, theme);
      ASSERT_TRUE(window->dialog_layout());
      const DialogLayout& dialog = *window->dialog_layout();
      const Box inner{{0.0f, 0.0f}, {350.0f, 220.0f}};
      for (const Box& part :
           {dialog.window, dialog.content, dialog.message, dialog.confirm_button, dialog.cancel_button}) {
        EXPECT_GE(part.min.x, inner.min.x);
        EXPECT_GE(part.min.y, inner.min.y);
        EXPECT_LE(part.max.x, inner.max.x);
        EXPECT_LE(part.max.y, inner.max.y);
      }
      EXPECT_LE(dialog.cancel_button.max.y, dialog.content.max.y);
      // Every line fits the message box, and the box the content.
      const TextFont body{gui_.fonts().font(TextStyle::body), 12.5f};
      // 302 is 8 less than the message box's 310. The measuring uses the window's own body font,
      // as characters differ in width between languages.
      for (const auto& line : dialog.message_lines) EXPECT_LE(body.measure(line).x, 302.0f) << line;
      // Nothing of the message is lost: the lines hold it all, up to the blanks at the breaks.
      std::string shown;
      for (const auto& line : dialog.message_lines) shown += line;
      // The expected message comes from the function and the text table the app uses, so new
      // wording does not break this check, only lost text does.
      std::string message = confirm_message(window->app().texts(), language, std::string(long_package));
      // Line breaks go from the message alone, as the lines are joined without them; blanks go
      // from both.
      std::erase(message, '\n');
      std::erase(message, ' ');
      std::erase(shown, ' ');
      EXPECT_EQ(shown, message);
      const TextFont heading{gui_.fonts().font(TextStyle::heading), 18.0f};
      const std::string title = window->app().text(TextKey::confirm_collection);
      // The title must leave 18 points free on each side of it, 36 in all, or it would run into
      // the toggle.
      EXPECT_LE(heading.measure(title).x + 2.0f * 18.0f, dialog.window.width()) << "title and collapse toggle";
      gui_.frame(*window, theme);
      window->app().cancel_collection();
      gui_.frame(*window, theme);
    }
  }
}

TEST_F(AppWindowTest, DialogMessageIsReadableInBothSchemes) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  struct Case {
    Theme theme;
    ColourScheme scheme;
    Rgba message;
  };
  // The dark content style's read-only text; on the light fill, the light scheme's text.
  for (const Case& c :
       {Case{Theme::dark, dark_scheme(), gray(180)}, Case{Theme::light, light_scheme(), light_scheme().text}}) {
    auto window = make_window("en", c.theme);
    open_dialog(*window, c.theme);
    ASSERT_TRUE(window->dialog_layout());
    // Compared as a whole set, so a second colour found anywhere in the message box fails too.
    const std::set<ImU32> drawn = gui_.colours_in(window->dialog_layout()->message);
    EXPECT_EQ(drawn, std::set<ImU32>{to_imgui(c.message)});
    // 4.5 is the contrast that WCAG asks for text of normal size at level AA.
    EXPECT_GE(contrast_ratio(c.message, c.scheme.panel_fill), 4.5);
    window->app().cancel_collection();
  }
}

TEST_F(AppWindowTest, ADoubleClickOnTheDialogsTitleBarLeavesItOpen) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window();
  open_dialog(*window, std::nullopt);
  // A copy, since the height is compared after later frames have laid the dialog out again.
  const Box expanded = window->dialog_layout()->window;
  ImGuiIO& io = ImGui::GetIO();
  // A double click on the title bar folds the dialog to its title bar.
  io.MousePos = {centre(expanded).x, expanded.min.y + 10.0f};
  // Press, release, press, release, with a frame for each: ImGui reads the button's state once a
  // frame, and without a frame in between a change would be missed.
  for (const bool down : {true, false, true, false}) {
    io.MouseDown[0] = down;
    gui_.frame(*window);
  }
  // One frame more, so that a fold which shows only at the next drawing is seen as well.
  gui_.frame(*window);
  ASSERT_TRUE(window->dialog_layout());
  // Folded to its title bar it would show nothing to read: it has no way to fold.
  EXPECT_FLOAT_EQ(window->dialog_layout()->window.height(), expanded.height());
  EXPECT_FALSE(window->dialog_layout()->message_lines.empty());
  EXPECT_EQ(worker_->started(), 0);
}

// Keyboard: Enter or Space presses the panel's collect button; in the dialog Enter means yes,
// Escape no, Tab moves between the buttons and Space presses the focused one.
TEST_F(AppWindowTest, TheKeyboardStartsARunAndAnswersTheDialog) {
  // No Tab comes before the key: the collect button has the focus from the start.
  for (const unsigned key : {VK_RETURN, VK_SPACE}) {
    auto window = make_window();
    gui_.frame(*window);
    gui_.press(*window, key);
    ASSERT_TRUE(worker_->wait_started()) << key;
    worker_->release();
    ASSERT_TRUE(test::wait_until([&] { return !window->app().worker_alive(); }));
    // The new script starts its count at zero, which the checks of the dialog below rely on.
    worker_ = ScriptedWorker::create();
  }

  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window();
  gui_.frame(*window);
  // Opens the dialog with Enter, presses the keys and tells whether the dialog is gone. Yes and no
  // both close it, so the number of started runs has to tell them apart.
  const auto answer = [&](std::vector<unsigned> keys) {
    gui_.press(*window, VK_RETURN);  // the panel's button brings the dialog
    EXPECT_TRUE(window->dialog_layout());
    for (const unsigned key : keys) gui_.press(*window, key);
    gui_.frame(*window);
    return !window->dialog_layout().has_value();
  };
  EXPECT_TRUE(answer({VK_ESCAPE}));
  // The dialog opens with the focus on Yes, so one Tab is enough to reach No.
  EXPECT_TRUE(answer({VK_TAB, VK_SPACE})) << "Space presses the focused No";
  EXPECT_EQ(worker_->started(), 0);
  // The same single Tab as before, and the focus is on No again, yet Enter starts the run.
  EXPECT_TRUE(answer({VK_TAB, VK_RETURN})) << "Enter means yes wherever the focus is";
  ASSERT_TRUE(worker_->wait_started(1));
  worker_->send({{"Collection completed", 1.0f}});
  worker_->release();
  ASSERT_TRUE(test::wait_until([&] { return !window->app().worker_alive(); }));
  // This frame takes in the end of the run. Without it the collect button would still be hidden
  // and the Enter that opens the next dialog would do nothing.
  gui_.frame(*window);
  // Two buttons make a ring: Yes, No, Yes. Space presses the focused one, so this run shows where
  // the focus is.
  EXPECT_TRUE(answer({VK_TAB, VK_TAB, VK_SPACE})) << "Tab twice is back on Yes";
  EXPECT_TRUE(worker_->wait_started(2));
}

// A held key sends its key-down again and again, with bit 30 of the message set: holding Enter,
// which opened the dialog, must not answer it as well, nor holding Escape, which answers no.
TEST_F(AppWindowTest, AHeldKeyPressesOnlyOnce) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window();
  gui_.frame(*window);
  // Repeat count 1, the keys' scan codes, and whether the key was already down.
  constexpr std::intptr_t enter_down = 0x001C0001, enter_held = 0x401C0001;
  // Bit 30 is 0x40000000, which turns 0x00010001 into 0x40010001. The low 16 bits are the repeat
  // count, and the next 8 the scan code: 1C for Enter, 01 for Escape.
  constexpr std::intptr_t escape_down = 0x00010001, escape_held = 0x40010001;
  gui_.key_down(*window, VK_RETURN, enter_down);
  ASSERT_TRUE(window->dialog_layout()) << "Enter pressed the collect button";
  // Windows repeats the key-down for as long as the key is held; any of these would start a run if
  // it were taken for a new press.
  for (int repeat = 0; repeat < 3; ++repeat) gui_.key_down(*window, VK_RETURN, enter_held);
  EXPECT_TRUE(window->dialog_layout()) << "held Enter answered the dialog";
  EXPECT_EQ(worker_->started(), 0);
  // No fresh Escape came before this one, so it can be told from a real press only by the bit in
  // the message.
  gui_.key_down(*window, VK_ESCAPE, escape_held);
  EXPECT_TRUE(window->dialog_layout()) << "a held Escape answered the dialog";
  gui_.key_down(*window, VK_ESCAPE, escape_down);
  EXPECT_FALSE(window->dialog_layout()) << "Escape pressed anew answers no";
  EXPECT_EQ(worker_->started(), 0);
}

// The focus mark appears once the keyboard is used, in the caption's colour around the button.
TEST_F(AppWindowTest, TheFocusedButtonIsMarkedOnceTheKeyboardIsUsed) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window();
  gui_.frame(*window);
  const Box button = *window->panel_layout()->button;
  // A strip 3 points high above the button and 3 wider on either side. It leaves out the button
  // itself, whose caption has the same colour and would be found without any mark.
  const Box ring{{button.min.x - 3.0f, button.min.y - 3.0f}, {button.max.x + 3.0f, button.min.y}};
  // The window was given no theme, so it draws in the light scheme.
  const ImU32 caption = to_imgui(light_scheme().button_rest.text);
  EXPECT_FALSE(gui_.extent_of(caption, ring)) << "no mark before a key";
  gui_.press(*window, VK_TAB);
  EXPECT_TRUE(gui_.extent_of(caption, ring)) << "marked after one";

  // Enter opens the dialog, so the Tab before it has shown the mark without taking the focus from
  // the only button there is.
  gui_.press(*window, VK_RETURN);
  ASSERT_TRUE(window->dialog_layout());
  // Copies, as the Tab below draws a new layout.
  const Box yes = window->dialog_layout()->confirm_button, no = window->dialog_layout()->cancel_button;
  const ImU32 dialog_caption = to_imgui(dark_scheme().button_rest.text);
  // The same strip for the dialog's buttons. They lie 10 points apart, so the 3 points above No do
  // not touch Yes.
  const auto above = [](Box b) { return Box{{b.min.x - 3.0f, b.min.y - 3.0f}, {b.max.x + 3.0f, b.min.y}}; };
  EXPECT_TRUE(gui_.extent_of(dialog_caption, above(yes))) << "the dialog opens with Yes focused";
  EXPECT_FALSE(gui_.extent_of(dialog_caption, above(no)));
  gui_.press(*window, VK_TAB);
  EXPECT_FALSE(gui_.extent_of(dialog_caption, above(yes)));
  EXPECT_TRUE(gui_.extent_of(dialog_caption, above(no)));
  EXPECT_EQ(worker_->started(), 0);
}

// High contrast: every colour drawn, the panel's and the dialog's, is one of the user's system
// colours, whatever the theme.
std::vector<std::string> names(const AccessibleView& view) {
  std::vector<std::string> out;
  // Keeps the order of the items, so comparing the list also checks the reading order and that
  // there is no further part.
  for (const auto& item : view.items) out.push_back(item.name);
  return out;
}

// A screen reader reads the panel's parts and then the dialog's in their place, and a part's
// default action does what a click on it does; the hidden button refuses it.
TEST_F(AppWindowTest, ScreenReadersReadThePartsAndTheirActionsDoWhatAClickDoes) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  auto window = make_window("ru");
  gui_.frame(*window);
  AccessibleView view = window->accessible_view();
  EXPECT_EQ(view.name, "VKT ZavIreze");
  EXPECT_EQ(names(view), (std::vector<std::string>{"VKT ZavIreze", "Ход сбора", "Готов к сбору", "Сбор логов"}));
  ASSERT_EQ(view.items.size(), 4u);
  EXPECT_EQ(view.items[1].role, AccessibleRole::progress_bar);
  EXPECT_EQ(view.items[1].value, "0%");
  // Refers into view, which is assigned anew after the next action, so it must not be used past
  // that point.
  const AccessibleItem& button = view.items[3];
  EXPECT_EQ(button.role, AccessibleRole::push_button);
  EXPECT_TRUE(button.focused && button.focusable && !button.unavailable && !button.hidden);
  const Box drawn = *window->panel_layout()->button;
  // The reader's bounds are the very box that was drawn, in the coordinates of the window's inner
  // area.
  EXPECT_EQ(button.bounds, (ClientRect{drawn.min.x, drawn.min.y, drawn.max.x, drawn.max.y}));

  // The package lies on the desktop, so the action asks first, just as a click would.
  gui_.act(*window, AccessibleAction::collect);
  view = window->accessible_view();
  EXPECT_EQ(view.name, "Подтвердить сбор");
  ASSERT_EQ(view.items.size(), 3u);
  // Only the file's name is looked for, as the rest of the message depends on the language.
  EXPECT_NE(view.items[0].name.find("VKT_sample.zip"), std::string::npos);
  EXPECT_EQ(names(view)[1], "Да");
  EXPECT_EQ(names(view)[2], "Нет");
  EXPECT_TRUE(view.items[1].focused && !view.items[2].focused);
  gui_.act(*window, AccessibleAction::cancel);
  EXPECT_EQ(window->accessible_view().items.size(), 4u) << "no closes the dialog";
  EXPECT_EQ(worker_->started(), 0);

  gui_.act(*window, AccessibleAction::collect);
  gui_.act(*window, AccessibleAction::confirm);
  ASSERT_TRUE(worker_->wait_started());
  gui_.frame(*window);
  const AccessibleItem& hidden = window->accessible_view().items[3];
  // The hidden button keeps its place as the fourth item and only changes its state, so the other
  // parts keep their numbers.
  EXPECT_TRUE(hidden.unavailable && hidden.hidden && !hidden.focusable && !hidden.focused);
  gui_.act(*window, AccessibleAction::collect);
  EXPECT_EQ(worker_->started(), 1) << "the hidden button's action starts nothing";
}

// The desktop shell as the window uses it, recorded.
class RecordingDesktop final : public DesktopShell {
 public:
  // Nothing is recorded, since this test is about folders and copied text only.
  void show_taskbar_progress(const TaskbarProgress&) override {}
  void show_in_folder(const std::filesystem::path& file) override { shown.push_back(file); }
  void copy_text(const std::string& text) override { copied.push_back(text); }
  // Kept in call order, so a test can count the calls and look at the last one.
  std::vector<std::filesystem::path> shown;
  std::vector<std::string> copied;
};

// After a good run the status line names the archive: a click on it, its link's default action,
// or Tab and Enter open its folder again, and Ctrl+C copies its path. A new run takes that away.
TEST_F(AppWindowTest, TheEndOfARunOffersTheArchiveToOpenAndToCopy) {
  // Declared before the window, which goes on using it through the pointer and so must be
  // destroyed first.
  RecordingDesktop desktop;
  AppWindow window(std::nullopt, gui_.fonts(), test::test_seams(desktop_.path(), worker_), &desktop);
  gui_.frame(window);
  gui_.press_copy(window);
  EXPECT_TRUE(desktop.copied.empty()) << "nothing to copy before a run";

  // Cyrillic letters in the path show that it reaches the shell and the clipboard unharmed.
  const std::string archive = "C:\\users\\Пётр\\Desktop\\VKT__1765870000_0_mul_uins.zip";
  window.app().start_collection();
  ASSERT_TRUE(worker_->wait_started());
  worker_->send({{"Logs saved to: " + archive, 1.0f, TextKey::logs_saved, archive}});
  worker_->release(archive);
  ASSERT_TRUE(test::wait_until([&] { return !window.app().worker_alive(); }));
  gui_.frame(window);
  // The first frame takes in the end of the run, and a second one must not show the folder again,
  // hence exactly one call.
  gui_.frame(window);
  ASSERT_EQ(desktop.shown.size(), 1u) << "a good run shows its archive once by itself";

  AccessibleView view = window.accessible_view();
  // The panel's four parts and, as the last, the link that exists only while there is an archive
  // to open.
  ASSERT_EQ(view.items.size(), 5u);
  // The bare path, without the words of the status line around it.
  EXPECT_EQ(view.items[2].value, archive);
  EXPECT_EQ(view.items[2].description, "Ctrl+C copies the archive's path");
  EXPECT_EQ(view.items[4].role, AccessibleRole::link);
  EXPECT_EQ(view.items[4].name, "Show in folder");

  gui_.press_copy(window);
  EXPECT_EQ(desktop.copied, std::vector<std::string>{archive});
  gui_.click(window, centre(window.panel_layout()->status));
  gui_.act(window, AccessibleAction::show_in_folder);
  // The first Tab leaves the collect button for the status line, which takes part in the order
  // once it can be opened.
  gui_.press(window, VK_TAB);
  EXPECT_TRUE(window.accessible_view().items[4].focused);
  EXPECT_FALSE(window.accessible_view().items[3].focused);
  gui_.press(window, VK_RETURN);
  // One call was made by the window itself at the end of the run, and the click, the action and
  // Enter add three.
  EXPECT_EQ(desktop.shown.size(), 4u) << "click, default action, Enter on the focused line";
  EXPECT_EQ(desktop.shown.back(), platform::to_path(archive));
  EXPECT_EQ(worker_->started(), 1) << "Enter on the status line starts no run";

  // A further Tab is back on the collect button, so this Enter starts a run. No question comes
  // first, because the archive was only named and no such file was written to the test's desktop.
  gui_.press(window, VK_TAB);
  gui_.press(window, VK_RETURN);
  ASSERT_TRUE(worker_->wait_started(2));
  gui_.frame(window);
  EXPECT_EQ(window.accessible_view().items.size(), 4u) << "a new run takes the link away";
  gui_.press_copy(window);
  // Still the one copy from before: with the new run Ctrl+C has nothing to copy.
  EXPECT_EQ(desktop.copied.size(), 1u);
}

TEST_F(AppWindowTest, HighContrastDrawsWithTheSystemColoursOnly) {
  const SystemColours black_theme{.window = {0, 0, 0},
                                  .window_text = {255, 255, 255},
                                  .highlight = {26, 235, 255},
                                  .highlight_text = {0, 0, 0},
                                  .button_face = {0, 0, 0},
                                  .button_text = {255, 255, 0},
                                  .gray_text = {63, 242, 63}};
  // Seven system colours become five entries, as window, highlighted text and button face are all
  // black here.
  std::set<ImU32> allowed;
  for (const Rgba c : {black_theme.window, black_theme.window_text, black_theme.highlight, black_theme.highlight_text,
                       black_theme.button_face, black_theme.button_text, black_theme.gray_text})
    allowed.insert(to_imgui(c));
  const auto expect_only_system_colours = [&](const char* what) {
    // Reaches 50 points past the window of 350 by 220 on every side, so what is drawn across the
    // edge is checked as well.
    const Box everything{{-50.0f, -50.0f}, {400.0f, 270.0f}};
    for (const ImU32 colour : gui_.colours_in(everything)) {
      // Only a fully transparent colour is passed over. A half transparent one fails, because its
      // alpha is part of the packed value and the allowed ones are opaque.
      if ((colour >> IM_COL32_A_SHIFT) == 0) continue;  // nothing shows
      EXPECT_TRUE(allowed.contains(colour)) << what << std::hex << " " << colour;
    }
  };

  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  gui_.set_high_contrast(black_theme);
  // The light theme is asked for as well, so its colours would turn up if the theme won over high
  // contrast.
  auto window = make_window("en", Theme::light);
  gui_.frame(*window, Theme::light);
  // Guards the check that follows, which would pass without looking at anything if no colour had
  // been found.
  EXPECT_FALSE(gui_.colours_in({{0.0f, 0.0f}, {350.0f, 220.0f}}).empty());
  expect_only_system_colours("panel");
  open_dialog(*window, Theme::light);
  ASSERT_TRUE(window->dialog_layout());
  expect_only_system_colours("dialog");

  // Switched off, the theme's own colours come back.
  gui_.set_high_contrast(std::nullopt);
  gui_.frame(*window, Theme::light);
  // The dialog is still open, so this also shows that the change reaches a window part already on
  // the screen.
  EXPECT_TRUE(gui_.colours_in(window->dialog_layout()->window).contains(to_imgui(light_scheme().panel_fill)));
}

TEST_F(AppWindowTest, SchemeFollowsTheSystemThemeEveryFrame) {
  auto window = make_window("en", std::nullopt);
  // One channel is enough to tell the schemes apart: 248 is the light fill and 27 the dark one.
  const auto window_fill = [] { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x * 255.0f; };
  gui_.frame(*window, std::nullopt);
  EXPECT_FLOAT_EQ(window_fill(), 248.0f);
  gui_.frame(*window, Theme::dark);
  EXPECT_FLOAT_EQ(window_fill(), 27.0f);
  // The bar is looked at too, since the style could change while the drawing kept its old colours.
  EXPECT_TRUE(gui_.colours_in(window->panel_layout()->bar).contains(to_imgui(dark_scheme().extreme_background)));
  // No reported theme keeps the scheme of the frame before, here dark, instead of going back to
  // light.
  gui_.frame(*window, std::nullopt);
  EXPECT_FLOAT_EQ(window_fill(), 27.0f);
  gui_.frame(*window, Theme::light);
  EXPECT_FLOAT_EQ(window_fill(), 248.0f);
}

TEST_F(AppWindowTest, ProgressBarFillNeverNarrowerThanItsHeight) {
  auto window = make_window("en", Theme::dark);
  window->app().start_collection();
  ASSERT_TRUE(worker_->wait_started());
  // -1 is the lowest progress a run sends here, and a fill of that width would not be seen at all.
  worker_->send({{"EXISTING_LOG_FOUND", -1.0f, TextKey::earlier_package_seen, ""}});
  gui_.frame(*window, Theme::dark);
  const Box bar = window->panel_layout()->bar;
  const ImU32 fill = to_imgui(dark_scheme().selection_background);
  // The fill is then as wide as the bar is high, 18 points: the first 18 show its colour, and from
  // 20 on there must be none.
  EXPECT_TRUE(gui_.colours_in({bar.min, {bar.min.x + bar.height(), bar.max.y}}).contains(fill));
  EXPECT_FALSE(gui_.colours_in({{bar.min.x + bar.height() + 2.0f, bar.min.y}, bar.max}).contains(fill));
  EXPECT_EQ(window->panel_layout()->status_lines,
            (std::vector<std::string>{"An earlier log package was found; collecting a new one..."}));
  EXPECT_FALSE(window->panel_layout()->button);

  worker_->send({{"half", 0.5f}});
  gui_.frame(*window, Theme::dark);
  // Half of the bar's 250 points is 125, so the fill is still found between 120 and 126 and no
  // longer from 130 on.
  EXPECT_TRUE(gui_.colours_in({{bar.min.x + 120.0f, bar.min.y}, {bar.min.x + 126.0f, bar.max.y}}).contains(fill));
  EXPECT_FALSE(gui_.colours_in({{bar.min.x + 130.0f, bar.min.y}, bar.max}).contains(fill));
}

TEST_F(AppWindowTest, ButtonsShowTheirStateInFillAndCaption) {
  test::write_text(desktop_ / "VKT_sample.zip", "zip");
  struct Case {
    Theme theme;
    bool dialog;            // the dialog's cancel button instead of the collect button
    ColourScheme expected;  // the dialog's buttons keep the dark look in either scheme
  };
  const Case cases[] = {
      {Theme::dark, false, dark_scheme()},
      {Theme::light, false, light_scheme()},
      {Theme::dark, true, dark_scheme()},
      {Theme::light, true, dark_scheme()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme == Theme::dark ? "dark" : "light") + (c.dialog ? " dialog" : " panel"));
    auto window = make_window("en", c.theme);
    // The light dialog is the row that matters most: its button is expected in the dark colours
    // although the panel around it is light.
    if (c.dialog) open_dialog(*window, c.theme);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {1.0f, 1.0f};
    gui_.frame(*window, c.theme);
    // A copy, since each state below draws a new layout.
    const Box button = c.dialog ? window->dialog_layout()->cancel_button : *window->panel_layout()->button;
    struct State {
      const char* name;
      ImVec2 mouse;
      bool down;
      WidgetColours colours;
    };
    const State states[] = {
        {"rest", {1.0f, 1.0f}, false, c.expected.button_rest},
        {"hovered", centre(button), false, c.expected.button_hovered},
        {"pressed", centre(button), true, c.expected.button_pressed},
    };
    // The order counts: the pointer is over the button for a frame before the mouse goes down, as
    // ImGui presses a button only when the mouse goes down on it.
    for (const State& state : states) {
      io.MousePos = state.mouse;
      io.MouseDown[0] = state.down;
      gui_.frame(*window, c.theme);
      const std::set<ImU32> drawn = gui_.colours_in(button);
      EXPECT_TRUE(drawn.contains(to_imgui(state.colours.fill))) << state.name;
      EXPECT_TRUE(drawn.contains(to_imgui(state.colours.text))) << state.name;
      for (const State& other : states) {
        // States with the same fill cannot be told apart by it. This also skips the comparison of
        // a state with itself.
        if (other.colours.fill == state.colours.fill) continue;
        EXPECT_FALSE(drawn.contains(to_imgui(other.colours.fill))) << state.name << " shows " << other.name;
      }
    }
    // Let go away from the button: no click.
    io.MousePos = {1.0f, 1.0f};
    // The pointer leaves in a frame of its own, with the mouse still down, and only the next frame
    // lets go; released over the button it would count as a click.
    gui_.frame(*window, c.theme);
    io.MouseDown[0] = false;
    gui_.frame(*window, c.theme);
    EXPECT_EQ(worker_->started(), 0);
  }
}

TEST_F(AppWindowTest, ProgressCaptionInTheSelectionColourEightPointsFromTheLeft) {
  for (const auto& [theme, scheme] : {std::pair{Theme::dark, dark_scheme()}, std::pair{Theme::light, light_scheme()}}) {
    SCOPED_TRACE(theme == Theme::dark ? "dark" : "light");
    // An empty, a half and a full bar: the fill passes under the caption, which must keep its
    // colour and its place in all three.
    for (const float progress : {0.0f, 0.5f, 1.0f}) {
      auto window = make_window("en", theme);
      window->app().start_collection();
      ASSERT_TRUE(worker_->wait_started());
      worker_->send({{"step", progress}});
      gui_.frame(*window, theme);
      const Box bar = window->panel_layout()->bar;
      const std::set<ImU32> drawn = gui_.colours_in(bar);
      // The ordinary text colour must not appear in the bar, so a caption drawn in it does not
      // pass unnoticed.
      EXPECT_FALSE(drawn.contains(to_imgui(scheme.text))) << progress;
      const auto caption = gui_.extent_of(to_imgui(scheme.selection_foreground), bar);
      ASSERT_TRUE(caption) << progress;
      // The first glyph's quad starts within a point or two of the pen.
      EXPECT_GE(caption->min.x, bar.min.x + 8.0f - 1.0f) << progress;
      EXPECT_LE(caption->min.x, bar.min.x + 8.0f + 2.0f) << progress;
      EXPECT_NEAR(centre(*caption).y, centre(bar).y, 2.0f) << progress;
      worker_->release();
      // Each round leaves no live run behind. The window's end would otherwise wait for it, and
      // the next round needs a script that counts from zero.
      ASSERT_TRUE(test::wait_until([&] { return !window->app().worker_alive(); }));
      worker_ = ScriptedWorker::create();
    }
  }
}

TEST_F(AppWindowTest, EveryFixedTextHasItsGlyphsFromTheFirstFrame) {
  auto window = make_window("zh");
  gui_.frame(*window);
  // One build holds the texts of every language, so a Chinese window needs no second one for the
  // others.
  EXPECT_EQ(gui_.atlas_builds(), 1);
  const TextTable& texts = window->app().texts();
  for (const auto& [language, table] : texts) {
    for (const auto& [key, text] : table) expect_glyphs(gui_.fonts().font(TextStyle::body), text);
    // The heading font is checked for the panel's heading and the dialog's title, while the body
    // font is checked for the whole table.
    for (const TextKey key : {TextKey::title, TextKey::confirm_collection})
      expect_glyphs(gui_.fonts().font(TextStyle::heading), lookup(texts, language, key));
  }
  expect_glyphs(gui_.fonts().font(TextStyle::body), confirm_message(texts, "en", std::string("VKT_a.zip")));
  expect_glyphs(gui_.fonts().font(TextStyle::monospace), "Logs saved to: C:\\x.zip 0123456789%");
}

TEST_F(AppWindowTest, NewCharactersInAStatusTextAreAddedBeforeTheyAreDrawn) {
  auto window = make_window();
  gui_.frame(*window);
  window->app().start_collection();
  ASSERT_TRUE(worker_->wait_started());
  const std::string saved = "日志已保存至：C:\\Users\\דוד Δημήτρης Ærøskøbing 张伟 Łukasz\\Desktop\\VKT_x.zip";
  worker_->send({{saved, 1.0f}});
  // Taken after the event is sent and before the frame, so the difference is the work of the frame
  // that first meets the text.
  const int builds = gui_.atlas_builds();
  gui_.frame(*window);
  // All the new characters, from five scripts or alphabets, cost a single build, and it comes
  // within the same frame that shows them.
  EXPECT_EQ(gui_.atlas_builds(), builds + 1);
  expect_glyphs(gui_.fonts().font(TextStyle::body), saved);
  gui_.frame(*window);
  EXPECT_EQ(gui_.atlas_builds(), builds + 1);  // nothing new: no rebuild
}

TEST_F(AppWindowTest, CharactersTheFontLacksDoNotRebuildEveryFrame) {
  auto window = make_window();
  window->app().start_collection();
  ASSERT_TRUE(worker_->wait_started());
  worker_->send({{"C:\\Users\\สมชาย", 0.2f}});  // Thai: not in the embedded font
  gui_.frame(*window);
  // Counted after the first frame with the text, so a build in that frame is allowed. The two
  // frames after it must not try again, although the characters are still missing.
  const int builds = gui_.atlas_builds();
  gui_.frame(*window);
  gui_.frame(*window);
  EXPECT_EQ(gui_.atlas_builds(), builds);
}

}  // namespace
}  // namespace vkt

namespace vkt {
namespace {

TEST(FontFallbackTest, LooksForSystemFontsOnlyOnceAndOnlyForMissingCharacters) {
  // Declared before the gui, whose callback writes to it.
  std::vector<std::vector<char32_t>> asked;
  // The callback stands where fonts for missing characters are looked up: it notes what was asked
  // for and then gives the real answer of the system.
  test::HeadlessGui gui({350.0f, 220.0f}, [&](const std::vector<char32_t>& missing) {
    asked.push_back(missing);
    return system_fonts_for(missing);
  });
  test::TempDir desktop;
  auto worker = test::ScriptedWorker::create();
  AppWindow window(std::nullopt, gui.fonts(), test::test_seams(desktop.path(), worker, "ru"));
  gui.frame(window);
  EXPECT_TRUE(asked.empty()) << "every fixed text is in the embedded font";

  window.app().start_collection();
  ASSERT_TRUE(worker->wait_started());
  worker->send({{"Логи сохранены в: C:\\Users\\Łukasz Dvořák\\Desktop\\VKT_x.zip", 1.0f}});
  gui.frame(window);
  ASSERT_EQ(asked.size(), 1u);
  // Only the two letters the embedded font lacks are asked for, in one call. The á of the same
  // name and the Cyrillic words are not among them, so the embedded font has those.
  EXPECT_EQ(asked[0], (std::vector<char32_t>{U'Ł', U'ř'}));
  ImFont* body = gui.fonts().font(TextStyle::body);
  // This depends on the fonts installed where the test runs, which the message points out.
  EXPECT_NE(body->FindGlyphNoFallback(U'Ł'), nullptr) << "no system font of this machine has Ł";
  EXPECT_NE(body->FindGlyphNoFallback(U'ř'), nullptr);
  // The embedded font stays first where it has the character: its Д is 712 of 1448 units wide
  // (ascent minus descent) at 12.5 pixels.
  EXPECT_NEAR(body->FindGlyphNoFallback(U'Д')->AdvanceX, 712.0f * 12.5f / 1448.0f, 0.01f);

  // Another text with the same two letters: what was found for them is kept, so the system is not
  // asked a second time.
  worker->send({{"again Łř", 0.5f}});
  gui.frame(window);
  EXPECT_EQ(asked.size(), 1u);
  // There is no fixture here to do it, and the window, destroyed before the script, would wait for
  // a run that is still held.
  worker->release();
}

}  // namespace
}  // namespace vkt
