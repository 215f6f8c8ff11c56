#pragma once
// The window's client area for screen readers, through Microsoft Active Accessibility: the
// window answers WM_GETOBJECT for OBJID_CLIENT with an IAccessible whose children are the
// parts of the last frame's `AccessibleView` (UI Automation reads it through its MSAA bridge).
// A reader's default action is queued for the next frame, which does what a click does; the
// changes between two frames are announced with NotifyWinEvent.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/accessible_view.h"

namespace vkt::shell {

// What the window shares with the objects it hands out, which readers may hold on to after the
// window has gone: they then answer that they are disconnected.
class AccessibleSource {
 public:
  AccessibleSource(HWND window, std::function<void()> wake) : window_(window), wake_(std::move(wake)) {}

  // After each frame: the new view, and the events for what changed since the last one.
  void publish(AccessibleView view);
  // The default actions asked for since the last frame.
  std::vector<AccessibleAction> take_actions();
  // The window is going: the objects handed out stop answering.
  void disconnect();

  // For the objects: the view as last published, unless the window is gone.
  std::optional<AccessibleView> view() const;
  HWND window() const { return window_; }
  // Queues the action and wakes the window for a frame; false once the window is gone.
  bool request(AccessibleAction action);

 private:
  mutable std::mutex mutex_;
  HWND window_;
  std::function<void()> wake_;
  AccessibleView view_;
  std::vector<AccessibleAction> actions_;
  bool connected_ = true;
};

// The answer to WM_GETOBJECT: an IAccessible over `source` for OBJID_CLIENT, otherwise 0 (the
// window procedure then lets the default handling answer).
LRESULT answer_get_object(const std::shared_ptr<AccessibleSource>& source, WPARAM wparam, LPARAM lparam);

}  // namespace vkt::shell
