#pragma once
// One generic owner for Win32 handles and COM pointers, after WIL's unique_any: a handle type,
// the function that closes it and a policy saying which values mean "none". Each handle kind
// is a one-line alias below.
#include <windows.h>
#include <objbase.h>
#include <setupapi.h>
#include <shlobj.h>

#include <type_traits>
#include <utility>

namespace vkt::platform {

// Process, thread and registry handles, memory and COM pointers: null means "none".
template <class T>
struct null_is_none {
  static T none() { return T{}; }
  static bool holds(T value) { return value != T{}; }
};

// File, find and device-list handles report failure as INVALID_HANDLE_VALUE; null is never one
// of them either.
struct invalid_handle_value_is_none {
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool holds(HANDLE value) { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

template <class T, auto Close, class None = null_is_none<T>>
class unique_any {
 public:
  unique_any() = default;
  explicit unique_any(T value) : value_(value) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& other) noexcept : value_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_any() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return None::holds(value_); }
  // For COM interfaces: calls go straight to the object.
  T operator->() const
    requires std::is_class_v<std::remove_pointer_t<T>>
  {
    return value_;
  }
  T release() { return std::exchange(value_, None::none()); }
  // Closing keeps the thread's last error, so a caller can still report the failure that made
  // it give the handle up.
  void reset(T value = None::none()) {
    if (None::holds(value_)) {
      const DWORD error = GetLastError();
      Close(value_);
      SetLastError(error);
    }
    value_ = value;
  }
  // For out-parameters: frees what is held, then hands out the slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = None::none();
};

namespace detail {
inline void close_handle(HANDLE h) { CloseHandle(h); }
inline void close_hkey(HKEY k) { RegCloseKey(k); }
inline void free_cotaskmem(wchar_t* p) { CoTaskMemFree(p); }
inline void free_localmem(wchar_t* p) { LocalFree(p); }
inline void free_local_descriptor(PSECURITY_DESCRIPTOR p) { LocalFree(p); }
inline void destroy_devinfo(HDEVINFO h) { SetupDiDestroyDeviceInfoList(h); }
inline void find_close(HANDLE h) { FindClose(h); }
template <class Interface>
void release_com(Interface* p) {
  p->Release();
}
inline void free_item_list(PIDLIST_ABSOLUTE list) { ILFree(list); }
inline void delete_dc(HDC dc) { DeleteDC(dc); }
inline void delete_font(HFONT font) { DeleteObject(font); }
inline void destroy_icon(HICON icon) { DestroyIcon(icon); }
inline void free_global(HGLOBAL memory) { GlobalFree(memory); }
inline void destroy_window(HWND window) { DestroyWindow(window); }
inline void delete_gl_context(HGLRC context) {
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
}
}  // namespace detail

// A window's device context from GetDC, which only the window can take back.
struct window_dc {
  HWND window = nullptr;
  HDC dc = nullptr;
  bool operator==(const window_dc&) const = default;
};
namespace detail {
inline void release_window_dc(window_dc held) { ReleaseDC(held.window, held.dc); }
}  // namespace detail

using unique_handle = unique_any<HANDLE, detail::close_handle>;
using unique_hfile = unique_any<HANDLE, detail::close_handle, invalid_handle_value_is_none>;
using unique_hfind = unique_any<HANDLE, detail::find_close, invalid_handle_value_is_none>;
using unique_hdevinfo = unique_any<HDEVINFO, detail::destroy_devinfo, invalid_handle_value_is_none>;
using unique_hkey = unique_any<HKEY, detail::close_hkey>;
using unique_cotaskmem_string = unique_any<wchar_t*, detail::free_cotaskmem>;
using unique_localmem = unique_any<wchar_t*, detail::free_localmem>;
using unique_localmem_descriptor = unique_any<PSECURITY_DESCRIPTOR, detail::free_local_descriptor>;
using unique_item_list = unique_any<PIDLIST_ABSOLUTE, detail::free_item_list>;
using unique_hdc = unique_any<HDC, detail::delete_dc>;  // a memory DC of CreateCompatibleDC
using unique_hfont = unique_any<HFONT, detail::delete_font>;
using unique_hicon = unique_any<HICON, detail::destroy_icon>;
using unique_hglobal = unique_any<HGLOBAL, detail::free_global>;  // until the clipboard takes it
using unique_hwnd = unique_any<HWND, detail::destroy_window>;
using unique_hglrc = unique_any<HGLRC, detail::delete_gl_context>;  // made not current first
using unique_window_dc = unique_any<window_dc, detail::release_window_dc>;
template <class Interface>
using com_ptr = unique_any<Interface*, detail::release_com<Interface>>;

// For the rare one-off clean-up that has no handle type of its own.
template <class F>
class scope_exit {
 public:
  explicit scope_exit(F f) : f_(std::move(f)) {}
  scope_exit(const scope_exit&) = delete;
  scope_exit& operator=(const scope_exit&) = delete;
  ~scope_exit() { f_(); }

 private:
  F f_;
};

}  // namespace vkt::platform
