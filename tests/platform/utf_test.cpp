/*
 * Checks how text passes between UTF-16, UTF-8, console bytes and the quoted form, mostly through
 * tables of input and expected output. The common rule is that malformed input does not fail a
 * conversion: U+FFFD takes the place of what cannot be decoded. The strict conversion refuses such
 * input instead, and the quoted form writes a lone surrogate as an escape.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"

namespace vkt::platform {
namespace {

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(to_utf8(L"a\xD800" L"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8(L"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");  // a proper pair stays one character
  EXPECT_FALSE(is_valid_utf16(L"VKT_\xD800.zip"));
  EXPECT_FALSE(to_utf8_strict(L"VKT_\xD800.zip"));
  EXPECT_EQ(to_utf8_strict(L"日志.zip"), std::optional<std::string>("日志.zip"));
}

TEST(Utf, InvalidUtf8IsReplacedPerMaximalSubpart) {
  // A sequence that starts well but breaks off gives one U+FFFD, as E6 97 does. C0 can start
  // nothing, and ED cannot be followed by A0, so there each byte is replaced by itself.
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
  struct Case {
    const char* name;
    unsigned code_page;
    std::string bytes, text;
  };
  // The encoding is chosen line by line: UTF-8 if the line is valid or merely cut in its last
  // character, else the code page. So 日 E5 BF stays UTF-8 after a GBK line, while 8F E0 A8 FF D0
  // is CP866 throughout, although D0 alone could begin a UTF-8 character.
  const Case cases[] = {
      {"GBK", 936, "\xC4\xE3\xBA\xC3", "你好"},
      {"CP866", 866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"valid UTF-8 is taken as it is", 866, "Привет", "Привет"},
      {"a byte invalid in GBK", 936, "\xC4\xE3\xBA\xC3\xFF", "你好\uFFFD"},
      {"decoding goes on after an invalid byte", 936, "\xC4\xE3\xFF\xBA\xC3", "你\uFFFD好"},
      {"a lead byte before a byte that cannot follow it", 936, "\xC4 ok", "\uFFFD ok"},
      {"GBK cut in its last character", 936, "\xC4\xE3\xBA", "你\uFFFD"},
      {"UTF-8 and GBK lines", 936, "服务\r\n\xC4\xE3\xBA\xC3\r\n", "服务\r\n你好\r\n"},
      {"UTF-8 cut in its last character, GBK", 936, "\xC4\xE3\r\n日\xE5\xBF", "你\r\n日\uFFFD"},
      {"UTF-8 and CP866 lines", 866, "Служба\r\n\x8F\xE0\xA8\xA2\xA5\xE2\r\n", "Служба\r\nПривет\r\n"},
      {"UTF-8 cut in its last character, CP866", 866, "\x8F\xE0\r\nПрив\xD0", "Пр\r\nПрив\uFFFD"},
      {"every byte is a CP866 character", 866, "\x8F\xE0\xA8\xFF\xD0", "При\u00A0╨"},
      {"UTF-8 as the code page", 65001, "ok\xE6\x97 \xFF", "ok\uFFFD \uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_console_output(c.bytes, c.code_page), c.text) << c.name;
}

TEST(Utf, QuotedFormEscapesLikeADebugString) {
  // The embedded NUL needs the explicit length 5, or the string would end before it. Combining and
  // invisible characters become lowercase hex without padding, while ordinary non-Latin letters
  // stay readable.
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
