// Which changes a screen reader is told of between two frames.
#include "app/accessible_view.h"

#include <gtest/gtest.h>

namespace vkt {
namespace {

// Two builders make the frames that the table below compares, and accessible_changes turns each
// pair into a list of events. Items count as parts from 1 in the order written, and part 0 stands
// for the view as a whole. One flag drives four fields of the panel's button together, so a hidden
// button is also unavailable and without focus, and flipping the flag is a single state change of
// part 4.
AccessibleView panel(std::string status, std::string percent, bool button_shown) {
  return {.name = "VKT",
          .items = {{.role = AccessibleRole::static_text, .name = "VKT"},
                    {.role = AccessibleRole::progress_bar, .name = "Progress", .value = std::move(percent)},
                    {.role = AccessibleRole::static_text, .name = std::move(status)},
                    {.role = AccessibleRole::push_button,
                     .name = "Collect Logs",
                     .focusable = button_shown,
                     .focused = button_shown,
                     .unavailable = !button_shown,
                     .hidden = !button_shown,
                     .action = AccessibleAction::collect}}};
}

// One of the two buttons has the focus, so flipping the flag changes the state of both, parts 2
// and 3; the question, part 1, stays equal.
AccessibleView dialog(bool focus_on_yes) {
  return {.name = "Confirm",
          .items = {{.role = AccessibleRole::static_text, .name = "Continue?"},
                    {.role = AccessibleRole::push_button,
                     .name = "Yes",
                     .focusable = true,
                     .focused = focus_on_yes,
                     .action = AccessibleAction::confirm},
                    {.role = AccessibleRole::push_button,
                     .name = "No",
                     .focusable = true,
                     .focused = !focus_on_yes,
                     .action = AccessibleAction::cancel}}};
}

TEST(AccessibleChanges, EachChangeIsAnnouncedOnceForItsPart) {
  using enum AccessibleEvent;
  struct Case {
    const char* what;
    AccessibleView before, after;
    std::vector<AccessibleChange> changes;
  };
  // The vectors are compared with their order and length, so an extra or swapped event fails. When
  // the panel's four items become the dialog's three, one reorder stands for all of them, and the
  // focus is told anew.
  const Case cases[] = {
      {"nothing changed", panel("Ready", "0%", true), panel("Ready", "0%", true), {}},
      {"a run starts: status, value, the button hidden (the focus leaves it, so none moves)",
       panel("Ready", "0%", true),
       panel("Collecting", "10%", false),
       {{value_changed, 2}, {name_changed, 3}, {state_changed, 4}}},
      {"the button is back, with the focus", panel("Done", "100%", false), panel("Done", "100%", true),
       {{state_changed, 4}, {focus, 4}}},
      {"the dialog replaces the panel", panel("Ready", "0%", true), dialog(true), {{reorder, 0}, {focus, 2}}},
      {"Tab in the dialog", dialog(true), dialog(false),
       {{state_changed, 2}, {state_changed, 3}, {focus, 3}}},
      {"back to the panel", dialog(false), panel("Ready", "0%", true), {{reorder, 0}, {focus, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(accessible_changes(c.before, c.after), c.changes) << c.what;
}

}  // namespace
}  // namespace vkt
