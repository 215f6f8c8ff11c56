#include "texts/texts.h"

#include "platform/ui_language.h"

namespace vkt {

TextTable build_text_table() {
  return {
      {"en",
       {
           {TextKey::title, "VKT ZavIreze"},
           {TextKey::collect_logs, "Collect Logs"},
           {TextKey::ready, "Ready to collect logs"},
           {TextKey::collecting, "Collecting logs..."},
           {TextKey::finished, "Collection completed"},
           {TextKey::logs_saved, "Logs saved to: {}"},
           {TextKey::error, "Error: {}"},
           {TextKey::confirm_collection, "Confirm Collection"},
           {TextKey::existing_log_found, "VKT diagnostic data already exists. Continue collection?"},
           {TextKey::found_package, "Found log package:"},
           {TextKey::yes, "Yes"},
           {TextKey::no, "No"},
       }},
      {"zh",
       {
           {TextKey::title, "VKT 日志工具"},
           {TextKey::collect_logs, "收集日志"},
           {TextKey::ready, "准备就绪"},
           {TextKey::collecting, "正在收集日志..."},
           {TextKey::finished, "收集完成"},
           {TextKey::logs_saved, "日志已保存至：{}"},
           {TextKey::error, "错误：{}"},
           {TextKey::confirm_collection, "确认收集"},
           {TextKey::existing_log_found, "检测到已有诊断数据，是否继续收集？"},
           {TextKey::found_package, "发现的日志包:"},
           {TextKey::yes, "是"},
           {TextKey::no, "否"},
       }},
      {"ru",
       {
           {TextKey::title, "VKT ZavIreze"},
           {TextKey::collect_logs, "Сбор логов"},
           {TextKey::ready, "Готов к сбору"},
           {TextKey::collecting, "Сбор логов..."},
           {TextKey::finished, "Сбор завершён"},
           {TextKey::logs_saved, "Логи сохранены в: {}"},
           {TextKey::error, "Ошибка: {}"},
           {TextKey::confirm_collection, "Подтвердить сбор"},
           {TextKey::existing_log_found, "Обнаружены существующие данные. Продолжить сбор?"},
           {TextKey::found_package, "Найден пакет логов:"},
           {TextKey::yes, "Да"},
           {TextKey::no, "Нет"},
       }},
  };
}

std::string lookup(const TextTable& table, std::string_view language, TextKey key) {
  const auto find = [&](std::string_view lang) -> const std::string* {
    const auto texts = table.find(Language(lang));
    if (texts == table.end()) return nullptr;
    const auto text = texts->second.find(key);
    return text == texts->second.end() ? nullptr : &text->second;
  };
  if (const auto* text = find(language)) return *text;
  if (const auto* text = find("en")) return *text;
  return std::string(key_name(key));
}

std::string fill_placeholder(std::string_view text, std::string_view value) {
  std::string out;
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
