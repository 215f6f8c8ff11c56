/*
 * Checks the collector of a log's last notable lines. Text goes in through add in pieces of any
 * size, and finish hands back the lines kept, including a last one without a line end. The cases
 * cover cuts at awkward places, the marks that make a line notable, and input that is not valid
 * UTF-8 or has no line end for too long.
 */
#include "inspect/log_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkt::inspect {
namespace {

TEST(LogTail, KeepsTheLastNotableLinesWhateverTheChunks) {
  std::string log;
  std::vector<std::string> notable;
  for (int i = 0; i < 40; ++i) {
    const std::string marks[] = {"ERROR", "FATAL", "WARNING", "NullReferenceException", "INFO"};
    const std::string line = "2026-12-16 10:00:" + std::to_string(i) + " " + marks[i % 5] + " line " + std::to_string(i);
    // Both line ends alternate, and neither may stay in a kept line, even when a piece ends
    // between '\r' and '\n'.
    log += line + (i % 2 ? "\r\n" : "\n");
    if (i % 5 != 4) notable.push_back(line);
  }
  log += "last line without end ERROR";
  notable.push_back("last line without end ERROR");
  const std::vector<std::string> expected(notable.end() - 20, notable.end());

  // One piece, pieces of 1 and 7 bytes: a line cut anywhere counts once, whole.
  for (const size_t piece : {log.size(), size_t{1}, size_t{7}}) {
    LogTail tail;
    for (size_t at = 0; at < log.size(); at += piece) tail.add(std::string_view(log).substr(at, piece));
    EXPECT_EQ(tail.finish(), expected) << "pieces of " << piece;
  }
}

TEST(LogTail, MarksAreMatchedAsWritten) {
  const struct {
    std::string line;
    bool notable;
  } cases[] = {{"ERROR x", true},  {"x FATAL", true}, {"WARN x", true},      {"WARNING x", true},
               {"System.IO.IOException: x", true}, {"error x", false}, {"warn x", false}, {"INFO all fine", false}};
  for (const auto& c : cases) EXPECT_EQ(LogTail::is_notable(c.line), c.notable) << c.line;
}

TEST(LogTail, InvalidBytesAndOverlongLinesStayBounded) {
  // Room for three lines, but two are notable, so nothing is pushed out.
  LogTail tail(3);
  tail.add("ERROR \xff bad bytes\n");
  // The first max_line bytes hold no mark and are dropped, which leaves ten 'x' and the text after
  // them.
  tail.add(std::string(LogTail::max_line + 10, 'x') + " ERROR at the end\n");
  const auto lines = tail.finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ERROR \xEF\xBF\xBD bad bytes");
  // The line is cut at the limit; its rest, which holds the mark, is looked at on its own.
  EXPECT_EQ(lines[1], std::string(10, 'x') + " ERROR at the end");
}

}  // namespace
}  // namespace vkt::inspect
