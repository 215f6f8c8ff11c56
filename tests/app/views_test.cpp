// What the panel and the dialog show, worked out without drawing.
#include <gtest/gtest.h>

#include <limits>

#include "app/dialog_view.h"
#include "app/panel_view.h"

namespace vkt {
namespace {

// Progress is held to the range 0 to 1, with NaN counted as 0, and the caption is cut down to a
// whole percent, not rounded.
TEST(PanelViewTest, BarFractionAndCaption) {
  struct Case {
    float progress;
    float fraction;
    const char* caption;
  };
  // 0.999 reads "99%" and 0.005 reads "0%", so "100%" appears only for a full bar. 3.0 and
  // infinity both end at 1.0, and negative values at 0.0.
  const Case cases[] = {
      {0.0f, 0.0f, "0%"},      {-1.0f, 0.0f, "0%"},    {std::numeric_limits<float>::quiet_NaN(), 0.0f, "0%"},
      {0.1f, 0.1f, "10%"},     {0.5f, 0.5f, "50%"},    {0.75f, 0.75f, "75%"},
      {0.999f, 0.999f, "99%"}, {1.0f, 1.0f, "100%"},   {3.0f, 1.0f, "100%"},
      {-0.01f, 0.0f, "0%"},    {0.005f, 0.005f, "0%"}, {std::numeric_limits<float>::infinity(), 1.0f, "100%"},
  };
  for (const Case& c : cases) {
    // Compared exactly: a value already in range must come through unchanged. A NaN let through
    // would fail too, as it equals nothing.
    EXPECT_EQ(bar_fraction(c.progress), c.fraction) << c.progress;
    EXPECT_EQ(percent_caption(c.progress), c.caption) << c.progress;
  }
}

// All four combinations of the two flags; the button shows only when both are off, so a worker
// still finishing after the collecting state has ended keeps it hidden.
TEST(PanelViewTest, TheButtonWaitsForTheCollectingStateAndTheWorker) {
  const TextTable texts = build_text_table();
  struct Case {
    bool collecting;
    bool worker;
    bool shown;
  };
  for (const Case c :
       {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}, Case{true, true, false}}) {
    const StatusSnapshot snapshot{"text", 0.5f, c.collecting, c.worker};
    EXPECT_EQ(make_panel_view(snapshot, texts, "en").show_button, c.shown) << c.collecting << c.worker;
  }
}

TEST(PanelViewTest, TextsComeFromTheTableAndTheStatusVerbatim) {
  const TextTable texts = build_text_table();
  // Braces, "%s", backslashes, a line break and two scripts: text that would come out changed if
  // the status were used as a format string or converted on the way.
  const std::string status = "Логи сохранены в: C:\\Users\\张三\\Desktop\\VKT_x.zip  {}\n%s";
  const StatusSnapshot snapshot{status, 0.25f, true, true};
  const PanelView zh = make_panel_view(snapshot, texts, "zh");
  EXPECT_EQ(zh.heading, "VKT 日志工具");
  EXPECT_EQ(zh.button_label, "收集日志");
  EXPECT_EQ(zh.status_text, status);
  EXPECT_EQ(zh.bar_caption, "25%");
  const PanelView ru = make_panel_view(snapshot, texts, "ru");
  EXPECT_EQ(ru.heading, "VKT ZavIreze");
  EXPECT_EQ(ru.button_label, "Сбор логов");
  // The label for "fr" is the English one.
  EXPECT_EQ(make_panel_view(snapshot, texts, "fr").button_label, "Collect Logs");
}

// With a package the message is the question, an empty line, then the label, a space and the file
// name. Without one it is the question alone, with no label or trailing line breaks.
TEST(DialogViewTest, MessageNamesTheFoundPackageAfterItsLabelInTheLanguage) {
  const TextTable texts = build_text_table();
  struct Case {
    const char* language;
    const char* text;
    const char* label;
  };
  for (const Case c : {Case{"en", "VKT diagnostic data already exists. Continue collection?", "Found log package:"},
                       Case{"zh", "检测到已有诊断数据，是否继续收集？", "发现的日志包:"},
                       Case{"ru", "Обнаружены существующие данные. Продолжить сбор?", "Найден пакет логов:"}}) {
    EXPECT_EQ(confirm_message(texts, c.language, std::string("VKT_sample.zip")),
              std::string(c.text) + "\n\n" + c.label + " VKT_sample.zip")
        << c.language;
    EXPECT_EQ(confirm_message(texts, c.language, std::nullopt), c.text) << c.language;
  }
}

// Russian is tried with a found package and Chinese without, where the message must be the bare
// question.
TEST(DialogViewTest, TitleAndButtonsInTheLanguage) {
  const TextTable texts = build_text_table();
  const DialogView ru = make_dialog_view(texts, "ru", std::string("VKT_a.zip"));
  EXPECT_EQ(ru.title, "Подтвердить сбор");
  EXPECT_EQ(ru.confirm_label, "Да");
  EXPECT_EQ(ru.cancel_label, "Нет");
  const DialogView zh = make_dialog_view(texts, "zh", std::nullopt);
  EXPECT_EQ(zh.title, "确认收集");
  EXPECT_EQ(zh.confirm_label, "是");
  EXPECT_EQ(zh.cancel_label, "否");
  EXPECT_EQ(zh.message, "检测到已有诊断数据，是否继续收集？");
}

}  // namespace
}  // namespace vkt
