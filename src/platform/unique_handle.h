#pragma once
// One generic owner for Win32 handles, after WIL's unique_any: a handle type, the function that
// closes it and the value that means "none". Each handle kind is a one-line alias below.
#include <windows.h>
#include <objbase.h>
#include <setupapi.h>

#include <utility>

namespace vkt::platform {

template <class T, auto Close, T Invalid = T{}>
class unique_any {
 public:
  unique_any() = default;
  explicit unique_any(T value) : value_(value) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& other) noexcept : value_(std::exchange(other.value_, Invalid)) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, Invalid));
    return *this;
  }
  ~unique_any() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid; }
  T release() { return std::exchange(value_, Invalid); }
  void reset(T value = Invalid) {
    if (value_ != Invalid) Close(value_);
    value_ = value;
  }
  // For out-parameters: frees what is held, then hands out the slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Invalid;
};

namespace detail {
inline void close_handle(HANDLE h) { CloseHandle(h); }
inline void close_hkey(HKEY k) { RegCloseKey(k); }
inline void free_cotaskmem(wchar_t* p) { CoTaskMemFree(p); }
inline void free_localmem(wchar_t* p) { LocalFree(p); }
inline void destroy_devinfo(HDEVINFO h) { SetupDiDestroyDeviceInfoList(h); }
inline void find_close(HANDLE h) { FindClose(h); }
inline HANDLE invalid_handle() { return INVALID_HANDLE_VALUE; }
}  // namespace detail

// Process and thread handles use null for "none"; file handles use INVALID_HANDLE_VALUE.
using unique_handle = unique_any<HANDLE, detail::close_handle>;
using unique_hkey = unique_any<HKEY, detail::close_hkey>;
using unique_cotaskmem_string = unique_any<wchar_t*, detail::free_cotaskmem>;
using unique_localmem = unique_any<wchar_t*, detail::free_localmem>;

// INVALID_HANDLE_VALUE is not a constant expression, so these two compare against it by hand.
template <auto Close>
class unique_invalid_handle {
 public:
  unique_invalid_handle() = default;
  explicit unique_invalid_handle(HANDLE value) : value_(value) {}
  unique_invalid_handle(const unique_invalid_handle&) = delete;
  unique_invalid_handle& operator=(const unique_invalid_handle&) = delete;
  unique_invalid_handle(unique_invalid_handle&& other) noexcept
      : value_(std::exchange(other.value_, INVALID_HANDLE_VALUE)) {}
  unique_invalid_handle& operator=(unique_invalid_handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, INVALID_HANDLE_VALUE));
    return *this;
  }
  ~unique_invalid_handle() { reset(); }
  HANDLE get() const { return value_; }
  explicit operator bool() const { return value_ != INVALID_HANDLE_VALUE && value_ != nullptr; }
  HANDLE release() { return std::exchange(value_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE value = INVALID_HANDLE_VALUE) {
    if (value_ != INVALID_HANDLE_VALUE && value_ != nullptr) Close(value_);
    value_ = value;
  }

 private:
  HANDLE value_ = INVALID_HANDLE_VALUE;
};

using unique_hfile = unique_invalid_handle<detail::close_handle>;
using unique_hfind = unique_invalid_handle<detail::find_close>;
using unique_hdevinfo = unique_invalid_handle<detail::destroy_devinfo>;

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
