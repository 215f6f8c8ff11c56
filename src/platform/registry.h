#pragma once
// Read-only access to HKEY_LOCAL_MACHINE, in the process's own (64-bit) view or in the view that
// 32-bit programs see.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

// Which registry a key is read from: the process's own, or the one that 32-bit installers write
// (HKLM\SOFTWARE\WOW6432Node for a 64-bit process).
enum class RegistryView { native, wow64_32 };

class RegistryKey {
 public:
  // RegOpenKeyExW(parent, path, 0, KEY_READ), with KEY_WOW64_32KEY for the 32-bit view.
  static Result<RegistryKey> open(HKEY parent, std::wstring_view path, RegistryView view = RegistryView::native);
  // In the key's own view: Windows does not carry the view from a key to the keys opened below it.
  Result<RegistryKey> open_subkey(std::wstring_view name) const { return open(key_.get(), name, view_); }

  // RegEnumKeyExW(key, index, name, length, ...), unless a test chooses what an index answers.
  using EnumerateSubkey = std::function<LSTATUS(HKEY key, DWORD index, wchar_t* name, DWORD* length)>;

  // The names of the subkeys, in enumeration order, for a range-for. An index that fails is
  // skipped and the next one read, as the lookups that list subkeys require (a name longer than
  // the 2048-unit buffer among them); the list ends at ERROR_NO_MORE_ITEMS, and at the errors
  // that belong to the key itself (deleted, invalid), which every further index would repeat.
  class SubkeyIterator {
   public:
    using value_type = std::wstring;
    using difference_type = std::ptrdiff_t;
    SubkeyIterator(HKEY key, EnumerateSubkey enumerate) : key_(key), enumerate_(std::move(enumerate)) {
      find_name();
    }
    const std::wstring& operator*() const { return name_; }
    SubkeyIterator& operator++() {
      ++index_;
      find_name();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return at_end_; }

   private:
    // From `index_` on, the first subkey that can be read, or the end.
    void find_name();
    HKEY key_;
    EnumerateSubkey enumerate_;
    DWORD index_ = 0;
    std::wstring name_;
    bool at_end_ = false;
  };
  struct Subkeys {
    HKEY key;
    EnumerateSubkey enumerate;
    SubkeyIterator begin() const { return SubkeyIterator(key, enumerate); }
    std::default_sentinel_t end() const { return {}; }
  };
  Subkeys subkeys(EnumerateSubkey enumerate = {}) const;

  // A REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ value as text: trailing NULs
  // dropped, inner NULs of a multi-string turned into line feeds, unpaired surrogates into
  // U+FFFD. Nothing for a missing value or one of any other type. Read whole, however large.
  std::optional<std::string> read_string(std::wstring_view value_name) const;
  // The same, with a REG_EXPAND_SZ value's environment references ("%ProgramFiles%") expanded,
  // as Windows does when it uses such a value as a path.
  std::optional<std::string> read_expanded_string(std::wstring_view value_name) const;
  // A REG_MULTI_SZ value's strings, UTF-8, empty ones left out; nothing for a missing value or
  // one of any other type (a policy wants its own type).
  std::optional<std::vector<std::string>> read_multi_string(std::wstring_view value_name) const;
  // A REG_DWORD value; nothing for a missing value or one of any other type.
  std::optional<DWORD> read_dword(std::wstring_view value_name) const;

  HKEY get() const { return key_.get(); }
  RegistryView view() const { return view_; }

 private:
  RegistryKey(unique_hkey key, RegistryView view) : key_(std::move(key)), view_(view) {}
  std::optional<std::string> read_text(std::wstring_view value_name, bool expand) const;
  // A value's type and its data as UTF-16 units, trailing NULs dropped; nothing when missing.
  std::optional<std::pair<DWORD, std::wstring>> read_wide(std::wstring_view value_name) const;
  unique_hkey key_;
  RegistryView view_;
};

}  // namespace vkt::platform
