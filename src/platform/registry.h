#pragma once
// Read-only access to HKEY_LOCAL_MACHINE in the process's own view.
#include <windows.h>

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

  // The subkey name at `index`: a name, or the enumeration error code (ERROR_NO_MORE_ITEMS at
  // the end). The name buffer holds 2048 UTF-16 units.
  struct SubkeyName {
    LSTATUS status;
    std::wstring name;
    // The end of the list. Errors other than a name too long for the buffer belong to the key
    // itself (deleted, closed) and would repeat at every index, so they end the list too.
    bool is_end() const { return status != ERROR_SUCCESS && status != ERROR_MORE_DATA; }
    bool has_name() const { return status == ERROR_SUCCESS; }
  };
  SubkeyName subkey_at(DWORD index) const;

  // A REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ value as text: trailing NULs
  // dropped, inner NULs of a multi-string turned into line feeds, unpaired surrogates into
  // U+FFFD. Nothing for a missing value or one of any other type. Read whole, however large.
  std::optional<std::string> read_string(std::wstring_view value_name) const;
  // A REG_DWORD value; nothing for a missing value or one of any other type.
  std::optional<DWORD> read_dword(std::wstring_view value_name) const;

  HKEY get() const { return key_.get(); }

 private:
  explicit RegistryKey(unique_hkey key) : key_(std::move(key)) {}
  unique_hkey key_;
};

}  // namespace vkt::platform
