#include <gtest/gtest.h>

#include "platform/utf.h"

namespace vkt::platform {
namespace {

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(to_utf8(L"a\xD800" L"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8(L"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");  // a proper pair stays one character
  EXPECT_FALSE(is_valid_utf16(L"VKT_\xD800.zip"));
  EXPECT_FALSE(to_utf8_strict(L"VKT_\xD800.zip"));
  EXPECT_EQ(to_utf8_strict(L"日志.zip"), std::optional<std::string>("日志.zip"));
}

TEST(Utf, InvalidUtf8IsReplacedPerMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok", "ok"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xE6\x97" "b", "a\xEF\xBF\xBD" "b"},              // truncated three-byte sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE6\x97\xA5", "\xE6\x97\xA5"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
  EXPECT_EQ(to_utf16("a\xFF"), L"a\xFFFD");
}

TEST(Utf, ConsoleOutputFromLegacyCodePagesIsDecoded) {
  EXPECT_EQ(decode_console_output("\xC4\xE3\xBA\xC3", 936), "你好");       // GBK
  EXPECT_EQ(decode_console_output("\x8F\xE0\xA8\xA2\xA5\xE2", 866), "Привет");  // CP866
  EXPECT_EQ(decode_console_output("Привет", 866), "Привет");  // valid UTF-8 is taken as it is
}

TEST(Utf, QuotedFormEscapesLikeADebugString) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"C:\\Logs\\a.txt", "\"C:\\\\Logs\\\\a.txt\""},
      {L"it's \"x\"", "\"it\\'s \\\"x\\\"\""},
      {L"t\tr\rn\n0", "\"t\\tr\\rn\\n0\""},
      {std::wstring(L"nul\0x", 5), "\"nul\\0x\""},
      {L"e\x0301", "\"e\\u{301}\""},
      {L"\x7F\x200B", "\"\\u{7f}\\u{200b}\""},
      {L"a\xD800", "\"a\\u{d800}\""},
      {L"日志 журнал", "\"日志 журнал\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(std::wstring_view(in)), out);
  EXPECT_EQ(path_text(std::filesystem::path(L"C:\\a\xD800")), "C:\\a\xEF\xBF\xBD");
}

TEST(Utf, CodePointsOfUtf16PairSurrogatesAndReplaceUnpairedOnes) {
  const std::pair<std::wstring, std::u32string> cases[] = {
      {L"", U""},
      {L"aЖ张", U"aЖ张"},
      {L"\xD83D\xDE00", U"\U0001F600"},
      {L"a\xD800" L"b", U"a\xFFFD" U"b"},
      {L"\xDC00\xD83D", U"\xFFFD\xFFFD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(code_points(in), out);
}

}  // namespace
}  // namespace vkt::platform
