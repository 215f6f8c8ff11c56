#include "inspect/entry_paths.h"

#include <gtest/gtest.h>

namespace vkt::inspect {
namespace {

TEST(EntryPaths, NamesOfOurArchivesArePathsBelowTheFolder) {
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
  };
  for (const auto& c : cases) {
    const auto path = entry_path(c.name);
    ASSERT_TRUE(path) << c.name << ": " << path.error().text;
    EXPECT_EQ(*path, c.path) << c.name;
    EXPECT_TRUE(path->is_relative()) << c.name;
  }
}

TEST(EntryPaths, NamesThatCouldLeadOutAreRefusedWithTheReason) {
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
  };
  for (const auto& c : cases) {
    const auto path = entry_path(c.name);
    ASSERT_FALSE(path) << c.name;
    EXPECT_NE(path.error().text.find(c.reason), std::string::npos) << c.name << ": " << path.error().text;
  }
}

TEST(EntryPaths, Utf8TextAndPathsConvertBothWays) {
  const std::string text = "Kelvorne/журнал_日志.txt";
  EXPECT_EQ(utf8_from_path(path_from_utf8(text)), text);
}

}  // namespace
}  // namespace vkt::inspect
