// The system's settings messages are sent, not posted: the window loop hears of them only
// through the wake they post.
#include "app/shell/settings_messages.h"

#include <gtest/gtest.h>

#include <thread>


namespace vkt::shell {
namespace {

// One message as the window procedure would get it, and the changes it must leave noted.
struct Case {
  const char* what;
  UINT message;
  WPARAM wparam;
  // Passed on as the LPARAM; null both for messages that carry no text and for a settings change
  // sent without one.
  const wchar_t* setting;  // WM_SETTINGCHANGE's text
  SettingsChanges expected;
};

TEST(SettingsMessages, EachChangeIsNotedAndWakesTheLoop) {
  // Only the "ImmersiveColorSet" text marks a theme change, while any settings change here, even
  // one with null text, marks the colours. For the DPI message the new value comes from the
  // WPARAM: MAKEWPARAM(144, 144) gives 144, and neither flag is set.
  const Case cases[] = {
      {"theme switch", WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", {true, true, {}}},
      {"other setting", WM_SETTINGCHANGE, 0, L"Environment", {false, true, {}}},
      {"setting without text", WM_SETTINGCHANGE, 0, nullptr, {false, true, {}}},
      {"colours", WM_SYSCOLORCHANGE, 0, nullptr, {false, true, {}}},
      {"DPI", WM_DPICHANGED, MAKEWPARAM(144, 144), nullptr, {false, false, 144u}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, since flags noted for an earlier message would hide one that was not
    // set.
    SettingsChanges changes;
    int wakes = 0;
    EXPECT_TRUE(note_settings_message(changes, c.message, c.wparam, reinterpret_cast<LPARAM>(c.setting),
                                      [&] { ++wakes; }))
        << c.what;
    EXPECT_EQ(wakes, 1) << c.what;
    EXPECT_EQ(changes.theme_changed, c.expected.theme_changed) << c.what;
    EXPECT_EQ(changes.colours_changed, c.expected.colours_changed) << c.what;
    EXPECT_EQ(changes.new_dpi, c.expected.new_dpi) << c.what;
  }
  SettingsChanges none;
  int wakes = 0;
  EXPECT_FALSE(note_settings_message(none, WM_MOUSEMOVE, 0, 0, [&] { ++wakes; }));
  EXPECT_EQ(wakes, 0) << "other messages wake nothing";
}

// The window loop's view: a message sent from another thread is handled inside PeekMessage, which
// then has a message to report only because the handler posted its wake.
struct LoopWindow {
  SettingsChanges changes;
  HWND window = nullptr;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for the messages that arrive during CreateWindowExW, as the pointer is stored only
    // after it returns; those get the default handling alone.
    if (auto* self = reinterpret_cast<LoopWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      note_settings_message(self->changes, message, wparam, lparam, [window] { PostMessageW(window, WM_NULL, 0, 0); });
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

TEST(SettingsMessages, ASentThemeChangeLeavesTheLoopAMessageToHandle) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = LoopWindow::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VKTTools.Test.SettingsMessages";
  ASSERT_NE(RegisterClassW(&window_class), 0);
  LoopWindow loop;
  // A message-only window gets no broadcasts, so a real settings change on the machine cannot
  // stand in for the one sent below.
  loop.window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  ASSERT_NE(loop.window, nullptr);
  SetWindowLongPtrW(loop.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&loop));
  MSG message;
  // Empties the queue first: a message left from the setup would otherwise count as the wake.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }

  // Sent from a second thread because a send within the window's own thread calls the procedure
  // directly, without passing through PeekMessage. The sender is blocked until this thread handles
  // the message, for at most 10 seconds.
  std::thread sender([&] {
    SendMessageTimeoutW(loop.window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                        SMTO_BLOCK, 10000, nullptr);
  });
  // As the loop sleeps: until something arrives, sent messages included.
  MsgWaitForMultipleObjectsEx(0, nullptr, 10000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  bool reported = false;
  // The sent message is handled inside PeekMessageW but is not itself returned; only the posted
  // WM_NULL makes the result true. 100 tries with 10 ms pauses give it about a second.
  for (int tries = 0; tries < 100 && !reported; ++tries) {
    reported = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
    if (!reported) Sleep(10);
  }
  // Joined before the window goes, as the sender uses `loop` and a thread still joinable at its
  // destruction ends the program.
  sender.join();
  EXPECT_TRUE(loop.changes.theme_changed);
  EXPECT_TRUE(reported) << "the loop saw no message after the theme change: no frame would be drawn";
  // The window goes before its class, which cannot be unregistered while a window of it exists.
  DestroyWindow(loop.window);
  UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
}

}  // namespace
}  // namespace vkt::shell
