#include "app/ui/system_font_fallback.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/unique_handle.h"

namespace vkt {
namespace {

// Windows' interface font first, then fonts of other scripts that Windows ships (Korean among
// them: the embedded font holds the Chinese characters of GB2312 only).
constexpr const wchar_t* candidates[] = {
    L"Segoe UI",           L"Tahoma",        L"Arial",         L"Segoe UI Symbol",  L"Malgun Gothic",
    L"Nirmala UI",         L"Leelawadee UI", L"Ebrima",        L"Gadugi",           L"Sylfaen",
    L"Microsoft Himalaya", L"Myanmar Text",  L"Javanese Text", L"Microsoft Tai Le", L"Mongolian Baiti",
};

// GetFontData's tag for a font collection: a single face of one cannot be used on its own.
constexpr DWORD collection_tag = 0x66637474;  // "ttcf"

std::set<char32_t> covered(HDC dc, const std::vector<char32_t>& characters) {
  std::set<char32_t> found;
  for (const char32_t c : characters) {
    if (c > 0xFFFF) continue;  // GDI's glyph query takes UTF-16 units
    const wchar_t unit = static_cast<wchar_t>(c);
    WORD index = 0;
    if (GetGlyphIndicesW(dc, &unit, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF) found.insert(c);
  }
  return found;
}

}  // namespace

std::vector<FontFile> system_fonts_for(const std::vector<char32_t>& missing) {
  std::vector<FontFile> files;
  platform::unique_hdc dc(CreateCompatibleDC(nullptr));
  if (!dc) return files;
  std::vector<char32_t> remaining = missing;
  std::set<std::wstring> seen;
  for (const wchar_t* name : candidates) {
    if (remaining.empty()) break;
    LOGFONTW wanted{};
    wanted.lfHeight = -16;
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    wcsncpy_s(wanted.lfFaceName, name, _TRUNCATE);
    platform::unique_hfont font(CreateFontIndirectW(&wanted));
    if (!font) continue;
    const HGDIOBJ previous = SelectObject(dc.get(), font.get());
    const platform::scope_exit restore([&] { SelectObject(dc.get(), previous); });

    // A missing name resolves to some other font: take each real font once.
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc.get(), LF_FACESIZE, face);
    if (!seen.insert(face).second) continue;
    if (GetFontData(dc.get(), collection_tag, 0, nullptr, 0) != GDI_ERROR) continue;

    const std::set<char32_t> found = covered(dc.get(), remaining);
    if (found.empty()) continue;
    const DWORD size = GetFontData(dc.get(), 0, 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) continue;
    FontFile file{std::vector<std::byte>(size)};
    if (GetFontData(dc.get(), 0, 0, file.data.data(), size) != size) continue;
    files.push_back(std::move(file));
    std::erase_if(remaining, [&](char32_t c) { return found.contains(c); });
  }
  return files;
}

}  // namespace vkt
