/*
 * Checks the conversion of an archive's entry names, which use '/' and UTF-8, into relative paths
 * for extraction. One table holds names that must convert and the path expected for each, the
 * other holds names that must be refused and a part of the reason. The last test covers the two
 * text conversions that the paths rest on.
 */
#include "inspect/entry_paths.h"

#include <gtest/gtest.h>

namespace vkt::inspect {
namespace {

TEST(EntryPaths, NamesOfOurArchivesArePathsBelowTheFolder) {
  // Dots matter only as a whole component or at its end: "a..b" and "..c" pass. The '/' that ends
  // "folder/" is dropped.
  const struct {
    std::string name;
    std::filesystem::path path;
  } cases[] = {
      {"installlocation.txt", "installlocation.txt"},
      {"EVTX/System.evtx", std::filesystem::path("EVTX") / "System.evtx"},
      {"Kelvorne/APPDATA/Logs/2026/журнал_日志.txt",
       std::filesystem::path("Kelvorne") / "APPDATA" / "Logs" / "2026" / path_from_utf8("журнал_日志.txt")},
      {"folder/", "folder"},
      {"a..b/..c", std::filesystem::path("a..b") / "..c"},
      // Near the device names, but none.
      {"COM10.txt", "COM10.txt"},
      {"COM0", "COM0"},
      {"console.log", "console.log"},
      {"nul_report.txt", "nul_report.txt"},
      {"LPT.txt", "LPT.txt"},
      {".hidden", ".hidden"},
      {"a.vkt-partial.txt", "a.vkt-partial.txt"},
  };
  for (const auto& c : cases) {
    const auto path = entry_path(c.name);
    ASSERT_TRUE(path) << c.name << ": " << path.error().text;
    // Paths compare component by component, so the kind of separator does not matter, but a
    // trailing one would show as an additional empty component.
    EXPECT_EQ(*path, c.path) << c.name;
    EXPECT_TRUE(path->is_relative()) << c.name;
  }
}

TEST(EntryPaths, NamesThatCouldLeadOutAreRefusedWithTheReason) {
  // The length in std::string("a\0b", 3) is needed because a plain literal would end at the zero
  // byte. The bytes c2 b9 are a superscript one, which Windows takes as a digit in COM names.
  const struct {
    std::string name, reason;
  } cases[] = {
      {"../escape.txt", "\"..\""},
      {"logs/../../escape.txt", "\"..\""},
      {"..", "\"..\""},
      {"/etc/passwd", "absolute path"},
      {"C:/Windows/evil.dll", "drive letter"},
      {"C:evil.txt", "drive letter"},
      {"file.txt:stream", "':'"},
      {"..\\escape.txt", "backslash"},
      {"logs\\..\\..\\x", "backslash"},
      {"a//b", "empty or \".\" component"},
      {"./a", "empty or \".\" component"},
      {"", "empty"},
      {std::string("a\0b", 3), "control character"},
      {"a\nb", "control character"},
      // Devices on Windows, with any extension or case, anywhere in the path.
      {"COM1", "device name"},
      {"com9.txt", "device name"},
      {"logs/NUL", "device name"},
      {"Aux.tar.gz", "device name"},
      {"prn", "device name"},
      {"LPT1.log", "device name"},
      {"CON .txt", "device name"},
      {"conout$", "device name"},
      {"COM\xc2\xb9.txt", "device name"},
      // Windows drops these, so "a." and "a" would be one file.
      {"name.", "dot or a space"},
      {"name ", "dot or a space"},
      {"dir./x", "dot or a space"},
      {"a.txt.vkt-partial", "temporary name"},
      {"A.TXT.VKT-PARTIAL", "temporary name"},
  };
  for (const auto& c : cases) {
    const auto path = entry_path(c.name);
    ASSERT_FALSE(path) << c.name;
    // The reason need only occur somewhere in the message, so the wording around it may change.
    EXPECT_NE(path.error().text.find(c.reason), std::string::npos) << c.name << ": " << path.error().text;
  }
}

TEST(EntryPaths, Utf8TextAndPathsConvertBothWays) {
  const std::string text = "Kelvorne/журнал_日志.txt";
  EXPECT_EQ(utf8_from_path(path_from_utf8(text)), text);
}

}  // namespace
}  // namespace vkt::inspect
