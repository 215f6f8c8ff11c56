/*
 * Holds the window's wording as a table from language to key to text, and picks from it.
 * choose_language gives one of the table's outer keys, lookup takes it together with a text key,
 * and fill_placeholder puts a run-time value into the text found. None of the functions keeps
 * state: the caller builds the table and passes it in.
 */
#include "app/texts.h"

#include "platform/ui_language.h"

namespace vkt {

// The inner maps share one set of keys. A key added to a single language shows as English
// elsewhere, or as the bare key if English lacks it too.
TextTable build_text_table() {
  return {
      {"en",
       {
           {"title", "VKT ZavIreze"},
           {"collect_logs", "Collect Logs"},
           {"ready", "Ready to collect logs"},
           {"collecting", "Collecting logs..."},
           {"finished", "Collection completed"},
           {"logs_saved", "Logs saved to: {}"},
           {"error", "Error: {}"},
           {"confirm_collection", "Confirm Collection"},
           {"existing_log_found", "VKT diagnostic data already exists. Continue collection?"},
           {"yes", "Yes"},
           {"no", "No"},
       }},
      {"zh",
       {
           {"title", "VKT 日志工具"},
           {"collect_logs", "收集日志"},
           {"ready", "准备就绪"},
           {"collecting", "正在收集日志..."},
           {"finished", "收集完成"},
           {"logs_saved", "日志已保存至：{}"},
           {"error", "错误：{}"},
           {"confirm_collection", "确认收集"},
           {"existing_log_found", "检测到已有诊断数据，是否继续收集？"},
           {"yes", "是"},
           {"no", "否"},
       }},
      {"ru",
       {
           {"title", "VKT ZavIreze"},
           {"collect_logs", "Сбор логов"},
           {"ready", "Готов к сбору"},
           {"collecting", "Сбор логов..."},
           {"finished", "Сбор завершён"},
           {"logs_saved", "Логи сохранены в: {}"},
           {"error", "Ошибка: {}"},
           {"confirm_collection", "Подтвердить сбор"},
           {"existing_log_found", "Обнаружены существующие данные. Продолжить сбор?"},
           {"yes", "Да"},
           {"no", "Нет"},
       }},
  };
}

std::string lookup(const TextTable& table, std::string_view language, std::string_view key) {
  // Null means not found, so a text that is present but empty still counts and does not fall
  // through to English.
  const auto find = [&](std::string_view lang) -> const std::string* {
    const auto texts = table.find(std::string(lang));
    if (texts == table.end()) return nullptr;
    const auto text = texts->second.find(std::string(key));
    return text == texts->second.end() ? nullptr : &text->second;
  };
  if (const auto* text = find(language)) return *text;
  if (const auto* text = find("en")) return *text;
  return std::string(key);
}

std::string fill_placeholder(std::string_view text, std::string_view value) {
  std::string out;
  // The search goes on in the source text, not in the output, so a "{}" inside the value is not
  // replaced again. For "Error: {}" and "x", at is 7, "Error: " and "x" are appended, pos becomes
  // 9, and the empty rest ends the loop.
  for (size_t pos = 0;;) {
    const size_t at = text.find("{}", pos);
    if (at == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, at - pos)).append(value);
    pos = at + 2;
  }
}

Language language_for(std::uint16_t ui_language) {
  if (ui_language == 0x0804) return "zh";
  if (ui_language == 0x0419) return "ru";
  return "en";
}

Language choose_language() { return language_for(platform::user_ui_language()); }

}  // namespace vkt
