// The clipboard as another program reads it: Unicode text, the whole of it, replaced by the next.
#include <gtest/gtest.h>

#include "platform/clipboard.h"

namespace vkt::platform {
namespace {

TEST(Clipboard, TextArrivesWholeAndTheNextCopyReplacesIt) {
  for (const std::string& text : {std::string("C:\\users\\Пётр\\Рабочий стол 张三\\VKT_kelvorne_3.4.1_1765870000_uins.zip"),
                                 std::string("second"), std::string()}) {
    ASSERT_TRUE(copy_to_clipboard(nullptr, text));
    const auto read = clipboard_text();
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(*read, text);
  }
}

}  // namespace
}  // namespace vkt::platform
