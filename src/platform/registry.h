#pragma once
// Read-only access to HKEY_LOCAL_MACHINE in the process's own view.
#include <windows.h>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/unique_handle.h"

namespace vkt::platform {

class RegistryKey {
 public:
  // RegOpenKeyExW(parent, path, 0, KEY_READ).
  static Result<RegistryKey> open(HKEY parent, std::wstring_view path);
  Result<RegistryKey> open_subkey(std::wstring_view name) const { return open(key_.get(), name); }

  // The names of the subkeys, in enumeration order, for a range-for. A name longer than the
  // 2048-unit buffer is skipped. Enumeration errors other than that belong to the key itself
  // (deleted, closed) and would repeat at every index, so they end the list like
  // ERROR_NO_MORE_ITEMS does.
  class SubkeyIterator {
   public:
    using value_type = std::wstring;
    using difference_type = std::ptrdiff_t;
    explicit SubkeyIterator(HKEY key) : key_(key) { find_name(); }
    const std::wstring& operator*() const { return name_; }
    SubkeyIterator& operator++() {
      ++index_;
      find_name();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return at_end_; }

   private:
    // From `index_` on, the first subkey whose name fits, or the end.
    void find_name();
    HKEY key_;
    DWORD index_ = 0;
    std::wstring name_;
    bool at_end_ = false;
  };
  struct Subkeys {
    HKEY key;
    SubkeyIterator begin() const { return SubkeyIterator(key); }
    std::default_sentinel_t end() const { return {}; }
  };
  Subkeys subkeys() const { return {key_.get()}; }

  // A REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ value as text: trailing NULs
  // dropped, inner NULs of a multi-string turned into line feeds, unpaired surrogates into
  // U+FFFD. Nothing for a missing value or one of any other type. Read whole, however large.
  std::optional<std::string> read_string(std::wstring_view value_name) const;
  // The same, with a REG_EXPAND_SZ value's environment references ("%ProgramFiles%") expanded,
  // as Windows does when it uses such a value as a path.
  std::optional<std::string> read_expanded_string(std::wstring_view value_name) const;
  // A REG_DWORD value; nothing for a missing value or one of any other type.
  std::optional<DWORD> read_dword(std::wstring_view value_name) const;

  HKEY get() const { return key_.get(); }

 private:
  explicit RegistryKey(unique_hkey key) : key_(std::move(key)) {}
  std::optional<std::string> read_text(std::wstring_view value_name, bool expand) const;
  unique_hkey key_;
};

}  // namespace vkt::platform
