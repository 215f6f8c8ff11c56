/*
 * Answers a screen reader's calls from the last published view and carries its default actions
 * back to the window. The IAccessible object keeps no view of its own: a call that needs the parts
 * takes a copy from the shared AccessibleSource, made under the source's lock, and works on that
 * copy. Child id 0 is the client area and id n is items[n - 1]. In the other direction an action
 * is queued in the source and the window is woken to collect it. Once disconnect has run, view()
 * gives nothing and those calls return CO_E_OBJNOTCONNECTED.
 */
#include "app/shell/client_accessible.h"

#include <oleacc.h>

#include <atomic>
#include <cmath>

#include "platform/unique_handle.h"
#include "platform/utf.h"

namespace vkt::shell {
namespace {

LONG role_of(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::progress_bar:
      return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleRole::push_button:
      return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::link:
      return ROLE_SYSTEM_LINK;
    case AccessibleRole::static_text:
      break;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

LONG event_of(AccessibleEvent event) {
  switch (event) {
    case AccessibleEvent::name_changed:
      return EVENT_OBJECT_NAMECHANGE;
    case AccessibleEvent::value_changed:
      return EVENT_OBJECT_VALUECHANGE;
    case AccessibleEvent::state_changed:
      return EVENT_OBJECT_STATECHANGE;
    case AccessibleEvent::focus:
      return EVENT_OBJECT_FOCUS;
    case AccessibleEvent::reorder:
      break;
  }
  return EVENT_OBJECT_REORDER;
}

// A text for the caller, who frees it; nothing for an empty text, as MSAA expects.
HRESULT give_text(const std::string& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // S_FALSE is a success code, so a caller testing with FAILED sees no error and must look at the
  // null pointer.
  if (text.empty()) return S_FALSE;
  *out = SysAllocString(platform::to_utf16(text).c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Also carries roles and state flags, which MSAA passes as VT_I4 too. VariantInit does not free
// earlier content, which suits an out parameter the caller need not have initialised.
void set_child(VARIANT* out, LONG child) {
  VariantInit(out);
  out->vt = VT_I4;
  out->lVal = child;
}

class ClientAccessible final : public IAccessible {
 public:
  explicit ClientAccessible(std::shared_ptr<AccessibleSource> source) : source_(std::move(source)) {}

  // IUnknown. COM's own lifetime rule: the last Release frees the object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because references_ is gone once delete has run.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: readers use the interface directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // The copy is dropped: the call only tests that the window is still connected. The parent of
    // the client area is the system's own object for the window as a whole, hence OBJID_WINDOW.
    if (!source_->view()) return CO_E_OBJNOTCONNECTED;
    return AccessibleObjectFromWindow(source_->window(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    *count = static_cast<long>(view->items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    // The parts are simple elements of this object, not objects of their own.
    return item(*view, child) ? S_FALSE : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return text_of(child, name, [](const AccessibleView& view) { return view.name; },
                   [](const AccessibleItem& item) { return item.name; });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return text_of(child, value, [](const AccessibleView&) { return std::string(); },
                   [](const AccessibleItem& item) { return item.value; });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return text_of(child, description, [](const AccessibleView&) { return std::string(); },
                   [](const AccessibleItem& item) { return item.description; });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    VariantInit(role);
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    if (is_self(child)) {
      set_child(role, ROLE_SYSTEM_CLIENT);
      return S_OK;
    }
    const AccessibleItem* found = item(*view, child);
    if (!found) return E_INVALIDARG;
    set_child(role, role_of(found->role));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    VariantInit(state);
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    // GetFocus knows only the calling thread's input queue, so the comparison can hold only when
    // the call runs on the window's thread or one attached to its input.
    const bool window_focused = GetFocus() == source_->window();
    if (is_self(child)) {
      LONG flags = STATE_SYSTEM_FOCUSABLE;
      // The client area claims the focus only while no part has it: with part 2 focused, the part
      // reports the flag and the client area does not.
      if (window_focused && !focused_child(*view)) flags |= STATE_SYSTEM_FOCUSED;
      set_child(state, flags);
      return S_OK;
    }
    const AccessibleItem* found = item(*view, child);
    if (!found) return E_INVALIDARG;
    LONG flags = 0;
    if (found->role == AccessibleRole::static_text || found->role == AccessibleRole::progress_bar)
      flags |= STATE_SYSTEM_READONLY;
    if (found->role == AccessibleRole::link) flags |= STATE_SYSTEM_LINKED;
    if (found->focusable) flags |= STATE_SYSTEM_FOCUSABLE;
    if (found->focused && window_focused) flags |= STATE_SYSTEM_FOCUSED;
    if (found->unavailable) flags |= STATE_SYSTEM_UNAVAILABLE;
    if (found->hidden) flags |= STATE_SYSTEM_INVISIBLE;
    set_child(state, flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return give_text({}, help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = -1;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
    return give_text({}, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    VariantInit(focus);
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    if (GetFocus() != source_->window()) return S_FALSE;
    // With the window focused but no part, the answer is the client area itself (0). With the
    // focus elsewhere the variant has stayed empty under S_FALSE.
    set_child(focus, focused_child(*view).value_or(CHILDID_SELF));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (!selection) return E_POINTER;
    VariantInit(selection);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!action) return E_POINTER;
    *action = nullptr;
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    if (is_self(child)) return S_FALSE;
    const AccessibleItem* found = item(*view, child);
    if (!found) return E_INVALIDARG;
    if (found->action == AccessibleAction::none) return S_FALSE;
    // The names the system's own buttons and links give their actions.
    return give_text(found->role == AccessibleRole::link ? "Jump" : "Press", action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    RECT rect{};
    if (is_self(child)) {
      GetClientRect(source_->window(), &rect);
    } else {
      const AccessibleItem* found = item(*view, child);
      if (!found) return E_INVALIDARG;
      // A hidden part has no place on screen, so the four zeros set above stand.
      if (found->hidden) return S_FALSE;
      // Edges are rounded one by one and the size is taken from them: 10.4 to 20.6 becomes 10 to
      // 21, 11 wide. Two parts sharing an edge still share it after rounding.
      rect = {std::lround(found->bounds.left), std::lround(found->bounds.top), std::lround(found->bounds.right),
              std::lround(found->bounds.bottom)};
    }
    POINT origin{rect.left, rect.top};
    ClientToScreen(source_->window(), &origin);
    *left = origin.x;
    *top = origin.y;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    VariantInit(end);
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    const long count = static_cast<long>(view->items.size());
    // Zero means no target. Directions not handled below leave it so, as does NAVDIR_LASTCHILD
    // with no items, and the range test then gives S_FALSE. With 3 parts, NAVDIR_NEXT from 3 gives
    // 4 and ends the same way. Hidden parts are counted like the others.
    long to = 0;
    if (is_self(start)) {
      if (direction == NAVDIR_FIRSTCHILD) to = 1;
      if (direction == NAVDIR_LASTCHILD) to = count;
    } else {
      if (!item(*view, start)) return E_INVALIDARG;
      const long from = start.lVal;
      if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) to = from + 1;
      if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) to = from - 1;
    }
    if (to < 1 || to > count) return S_FALSE;
    set_child(end, to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* found) override {
    if (!found) return E_POINTER;
    VariantInit(found);
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    POINT point{x, y};
    RECT client{};
    ScreenToClient(source_->window(), &point);
    GetClientRect(source_->window(), &client);
    if (!PtInRect(&client, point)) return S_FALSE;
    const float px = static_cast<float>(point.x), py = static_cast<float>(point.y);
    // The last match: a link drawn over text is the one the pointer reaches.
    LONG child = CHILDID_SELF;
    for (size_t i = 0; i < view->items.size(); ++i) {
      const AccessibleItem& part = view->items[i];
      // Left and top belong to the part, right and bottom do not: a part from 10 to 20 is hit at
      // 10 but not at 20, so neighbours with a common edge do not both match.
      if (!part.hidden && px >= part.bounds.left && px < part.bounds.right && py >= part.bounds.top &&
          py < part.bounds.bottom)
        child = static_cast<LONG>(i) + 1;
    }
    set_child(found, child);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    if (is_self(child)) return DISP_E_MEMBERNOTFOUND;
    const AccessibleItem* found = item(*view, child);
    if (!found) return E_INVALIDARG;
    if (found->action == AccessibleAction::none) return DISP_E_MEMBERNOTFOUND;
    if (found->unavailable) return E_FAIL;
    // S_OK means queued, not carried out. The window may disconnect after the copy was taken, so
    // request tests again under the lock.
    return source_->request(found->action) ? S_OK : CO_E_OBJNOTCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  static bool is_self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
  // Ids 1 to size map to indices 0 to size - 1; with 3 items, 0 and 4 give null. The pointer goes
  // into `view`, so the caller must keep its copy alive while using it.
  static const AccessibleItem* item(const AccessibleView& view, const VARIANT& child) {
    if (child.vt != VT_I4 || child.lVal < 1 || static_cast<size_t>(child.lVal) > view.items.size()) return nullptr;
    return &view.items[static_cast<size_t>(child.lVal) - 1];
  }
  // Common path of name, value and description. `of_self` and `of_item` pick the text for the
  // client area or for a part; an empty one comes out of give_text as S_FALSE with a null string.
  template <class OfSelf, class OfItem>
  HRESULT text_of(const VARIANT& child, BSTR* out, OfSelf of_self, OfItem of_item) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const auto view = source_->view();
    if (!view) return CO_E_OBJNOTCONNECTED;
    if (is_self(child)) return give_text(of_self(*view), out);
    const AccessibleItem* found = item(*view, child);
    if (!found) return E_INVALIDARG;
    return give_text(of_item(*found), out);
  }

  // Starts at one, the reference of whoever runs new, so no AddRef follows the construction.
  std::atomic<ULONG> references_ = 1;
  std::shared_ptr<AccessibleSource> source_;
};

}  // namespace

void AccessibleSource::publish(AccessibleView view) {
  std::vector<AccessibleChange> changes;
  {
    std::lock_guard lock(mutex_);
    if (!connected_ || view == view_) return;
    // Compared before the move below replaces the old view.
    changes = accessible_changes(view_, view);
    view_ = std::move(view);
  }
  // Sent after the lock is released: an in-process event hook can run inside NotifyWinEvent and
  // ask for the view, which would block on the non-recursive mutex. The new view is stored by
  // then, so the answer matches the event.
  for (const auto& change : changes) NotifyWinEvent(event_of(change.event), window_, OBJID_CLIENT, change.child);
}

std::vector<AccessibleAction> AccessibleSource::take_actions() {
  std::lock_guard lock(mutex_);
  // Swapped out under the lock: each action is handed out once, in the order it was asked for, and
  // one that arrives later waits for the next call.
  return std::exchange(actions_, {});
}

// One way: nothing sets connected_ again, so a later publish does nothing. Actions still queued
// are dropped.
void AccessibleSource::disconnect() {
  std::lock_guard lock(mutex_);
  connected_ = false;
  actions_.clear();
}

std::optional<AccessibleView> AccessibleSource::view() const {
  std::lock_guard lock(mutex_);
  if (!connected_) return std::nullopt;
  return view_;
}

bool AccessibleSource::request(AccessibleAction action) {
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    actions_.push_back(action);
  }
  // Queued first, so the woken frame finds the action; called outside the lock, so a wake that
  // reaches back into this source does not block.
  if (wake_) wake_();
  return true;
}

LRESULT answer_get_object(const std::shared_ptr<AccessibleSource>& source, WPARAM wparam, LPARAM lparam) {
  // Compared as 32 bits: OBJID_CLIENT is -4 as a LONG, but a 64-bit lparam may hold it without
  // sign extension as 0xFFFFFFFC, which would not compare equal.
  if (!source || static_cast<LONG>(lparam) != OBJID_CLIENT) return 0;
  // Handed to COM, which owns it from here: LresultFromObject takes its own reference.
  const platform::com_ptr<IAccessible> object(new ClientAccessible(source));
  const LRESULT result = LresultFromObject(__uuidof(IAccessible), wparam, object.get());
  return FAILED(result) ? 0 : result;
}

}  // namespace vkt::shell
