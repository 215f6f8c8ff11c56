/*
 * Opens registry keys, walks their subkeys and reads their values. The text readers all go through
 * read_wide, which fetches a value of whatever type as wide characters without trailing NULs; each
 * caller then checks the type and converts to UTF-8. Numbers are read directly. A value that is
 * absent, unreadable or of another type gives nullopt, while opening a key reports the system's
 * error.
 */
#include "platform/registry.h"

#include <cstring>
#include <ranges>
#include <utility>
#include <vector>

#include "platform/utf.h"

namespace vkt::platform {

Result<RegistryKey> RegistryKey::open(HKEY parent, std::wstring_view path, RegistryView view) {
  unique_hkey key;
  const std::wstring name(path);
  const REGSAM access = KEY_READ | (view == RegistryView::wow64_32 ? KEY_WOW64_32KEY : 0);
  const LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, access, key.put());
  if (status != ERROR_SUCCESS) return fail(os_error(static_cast<unsigned long>(status)));
  return RegistryKey(std::move(key), view);
}

RegistryKey::Subkeys RegistryKey::subkeys(EnumerateSubkey enumerate) const {
  if (!enumerate)
    enumerate = [](HKEY key, DWORD index, wchar_t* name, DWORD* length) {
      return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    };
  // Only the raw handle is passed on, so this key must stay open while its subkeys are walked.
  return {key_.get(), std::move(enumerate)};
}

// Stops with index_ still on the name it found, so the index must be advanced before the next
// search. A key deleted or closed during the walk ends it like a normal end.
void RegistryKey::SubkeyIterator::find_name() {
  for (;; ++index_) {
    wchar_t name[2048];
    DWORD length = 2048;
    const LSTATUS status = enumerate_(key_, index_, name, &length);
    if (status == ERROR_SUCCESS) {
      name_.assign(name, length);
      return;
    }
    if (status == ERROR_NO_MORE_ITEMS || status == ERROR_KEY_DELETED || status == ERROR_INVALID_HANDLE) {
      at_end_ = true;
      name_.clear();
      return;
    }
  }
}

namespace {

// ExpandEnvironmentStringsW's result; the text as it is when it cannot be expanded.
std::wstring expand_environment(const std::wstring& text) {
  std::wstring expanded(text.size() + 1, L'\0');
  for (;;) {
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (needed == 0) return text;
    if (needed <= expanded.size()) {
      expanded.resize(needed - 1);  // the count includes the terminating NUL
      return expanded;
    }
    // A text of 6 characters starts with room for 7; if 21 are needed, the second call fits and
    // the result is cut to 20.
    expanded.resize(needed);
  }
}

}  // namespace

std::optional<std::string> RegistryKey::read_string(std::wstring_view value_name) const {
  return read_text(value_name, false);
}

std::optional<std::string> RegistryKey::read_expanded_string(std::wstring_view value_name) const {
  return read_text(value_name, true);
}

std::optional<std::string> RegistryKey::read_text(std::wstring_view value_name, bool expand) const {
  auto value = read_wide(value_name);
  if (!value) return std::nullopt;
  auto& [type, text] = *value;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  // The trailing NULs are gone already, so the strings "a" and "b" become "a\nb" with no newline
  // at the end.
  if (type == REG_MULTI_SZ)
    for (auto& c : text)
      if (c == L'\0') c = L'\n';
  if (expand && type == REG_EXPAND_SZ) text = expand_environment(text);
  return to_utf8(text);
}

std::optional<std::vector<std::string>> RegistryKey::read_multi_string(std::wstring_view value_name) const {
  const auto value = read_wide(value_name);
  if (!value || value->first != REG_MULTI_SZ) return std::nullopt;
  std::vector<std::string> strings;
  // Empty parts are dropped; a value without strings gives an empty list, not nullopt.
  for (const auto part : std::views::split(std::wstring_view(value->second), L'\0'))
    if (!part.empty()) strings.push_back(to_utf8(std::wstring_view(part.begin(), part.end())));
  return strings;
}

std::optional<std::pair<DWORD, std::wstring>> RegistryKey::read_wide(std::wstring_view value_name) const {
  const std::wstring name(value_name);
  std::vector<BYTE> data(512);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // The size is in bytes. The loop asks again because the value may have grown since.
      data.resize(size + sizeof(wchar_t));
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    break;
  }
  // An odd last byte is dropped: 7 bytes give 3 characters. Stored text may or may not end in a
  // NUL, so any at the end are removed.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return std::pair{type, std::move(text)};
}

std::optional<DWORD> RegistryKey::read_dword(std::wstring_view value_name) const {
  const std::wstring name(value_name);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // A longer value already fails with ERROR_MORE_DATA; the size check catches a REG_DWORD stored
  // with fewer than 4 bytes.
  if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
  return value;
}

}  // namespace vkt::platform
