/*
 * Compares two frames' views and turns the differences into an ordered list of events. Children
 * are matched by position, so they are compared one by one only when both frames have the same
 * sequence of roles and actions; otherwise one reorder, plus the focus if an item has it, stands
 * for everything. Changed bounds or descriptions raise no event.
 */
#include "app/accessible_view.h"

#include <algorithm>

namespace vkt {
namespace {

bool same_children(const AccessibleView& before, const AccessibleView& after) {
  return std::ranges::equal(before.items, after.items,
                            [](const auto& a, const auto& b) { return a.role == b.role && a.action == b.action; });
}

bool same_state(const AccessibleItem& a, const AccessibleItem& b) {
  return a.focusable == b.focusable && a.focused == b.focused && a.unavailable == b.unavailable &&
         a.hidden == b.hidden;
}

}  // namespace

std::optional<int> focused_child(const AccessibleView& view) {
  const auto found = std::ranges::find_if(view.items, [](const auto& item) { return item.focused; });
  if (found == view.items.end()) return std::nullopt;
  return static_cast<int>(found - view.items.begin()) + 1;
}

std::vector<AccessibleChange> accessible_changes(const AccessibleView& before, const AccessibleView& after) {
  std::vector<AccessibleChange> changes;
  const std::optional<int> focus = focused_child(after);
  // The early return also guards the loop below, which indexes `before.items` with positions of
  // `after.items`: equal children imply equal lengths.
  if (!same_children(before, after)) {
    changes.push_back({AccessibleEvent::reorder, 0});
    if (focus) changes.push_back({AccessibleEvent::focus, *focus});
    return changes;
  }
  if (before.name != after.name) changes.push_back({AccessibleEvent::name_changed, 0});
  for (size_t i = 0; i < after.items.size(); ++i) {
    const int child = static_cast<int>(i) + 1;
    const AccessibleItem& was = before.items[i];
    const AccessibleItem& is = after.items[i];
    if (was.name != is.name) changes.push_back({AccessibleEvent::name_changed, child});
    if (was.value != is.value) changes.push_back({AccessibleEvent::value_changed, child});
    if (!same_state(was, is)) changes.push_back({AccessibleEvent::state_changed, child});
  }
  // Focus moving from the first item to the second gives state_changed 1, state_changed 2, then
  // focus 2.
  if (focus && focus != focused_child(before)) changes.push_back({AccessibleEvent::focus, *focus});
  return changes;
}

}  // namespace vkt
