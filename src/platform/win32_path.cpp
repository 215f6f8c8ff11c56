#include "platform/win32_path.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace vkt::platform {
namespace {

constexpr std::wstring_view extended_prefix = LR"(\\?\)";

bool is_drive_absolute(std::wstring_view text) {
  return text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
         text[1] == L':' && text[2] == L'\\';
}

bool is_unc(std::wstring_view text) { return text.size() > 2 && text.starts_with(LR"(\\)") && text[2] != L'\\'; }

// The absolute form Windows would give a relative path ("a\b", "\a", "C:a").
std::wstring made_absolute(const std::wstring& text) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return text;  // left to the file call to refuse
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// `rest` split at "\", with empty components and "." dropped and ".." taking back the one
// before it (never above the root).
std::vector<std::wstring_view> resolved_components(std::wstring_view rest) {
  std::vector<std::wstring_view> parts;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(L'\\'), rest.size());
    const std::wstring_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::wstring win32_path(const std::filesystem::path& path) {
  std::wstring text = path.native();
  if (text.starts_with(extended_prefix)) return text;
  std::ranges::replace(text, L'/', L'\\');
  if (text.starts_with(extended_prefix) || text.starts_with(LR"(\\.\)")) return text;
  if (!is_drive_absolute(text) && !is_unc(text)) {
    text = made_absolute(text);
    if (!is_drive_absolute(text) && !is_unc(text)) return text;
  }

  std::wstring out(extended_prefix);
  std::wstring_view rest = text;
  if (is_drive_absolute(text)) {
    out.append(rest.substr(0, 3));  // "C:\"
    rest.remove_prefix(3);
  } else {
    // "\\server\share\..." becomes "UNC\server\share\..."; server and share are the root.
    rest.remove_prefix(2);
    out.append(LR"(UNC\)");
    for (int root_part = 0; root_part < 2 && !rest.empty(); ++root_part) {
      const size_t end = std::min(rest.find(L'\\'), rest.size());
      out.append(rest.substr(0, end)).push_back(L'\\');
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  const auto parts = resolved_components(rest);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(L'\\');
    out.append(parts[i]);
  }
  return out;
}

}  // namespace vkt::platform
