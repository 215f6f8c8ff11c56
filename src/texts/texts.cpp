/*
 * Supplies the window's texts by key and language. `choose_language` turns the Windows setting
 * into a language code, `build_text_table` makes the nested map that the code selects from,
 * `lookup` picks one text out of it, and `fill_placeholder` puts a value into a text that carries
 * a "{}". No state is kept between calls: the caller holds the table and the language and passes
 * them in. The codes "en", "zh" and "ru" link these parts, so a code spelled differently in one
 * place quietly ends in English texts.
 */
#include "texts/texts.h"

#include "platform/ui_language.h"

namespace vkt {

// Builds the whole table anew at each call and returns it by value, so a caller does well to keep
// one. The three languages list the same keys, but the compiler does not check that: a key left
// out of "zh" or "ru" shows in English, and one left out of "en" as well shows as its bare name. A
// new key therefore needs an entry in `VKT_TEXT_KEYS` and one in each language here.
TextTable build_text_table() {
  // A translation has to keep the "{}" of its English text, or the value is dropped without an
  // error, but it may move it: `personal_data_masked` has it before the last word in English and
  // at the very end in Russian.
  return {
      {"en",
       {
           {TextKey::title, "VKT ZavIreze"},
           {TextKey::collect_logs, "Collect Logs"},
           {TextKey::ready, "Ready to collect logs"},
           {TextKey::collecting, "Collecting logs..."},
           {TextKey::finished, "Collection completed"},
           {TextKey::logs_saved, "Logs saved to: {}"},
           {TextKey::personal_data_masked, "Personal data masked: {} values"},
           {TextKey::error, "Error: {}"},
           {TextKey::confirm_collection, "Confirm Collection"},
           {TextKey::existing_log_found, "VKT diagnostic data already exists. Continue collection?"},
           {TextKey::found_package, "Found log package:"},
           {TextKey::yes, "Yes"},
           {TextKey::no, "No"},
           {TextKey::copy_path, "Ctrl+C copies the archive's path"},
           {TextKey::open_folder, "Show in folder"},
           {TextKey::progress_bar, "Progress"},
           {TextKey::starting_collection, "Starting log collection..."},
           {TextKey::earlier_package_seen, "An earlier log package was found; collecting a new one..."},
           {TextKey::starting_system_info, "Starting system information collection..."},
           {TextKey::collecting_named, "Collecting {}..."},
           {TextKey::collecting_software_logs, "Collecting Software Logs..."},
           {TextKey::collecting_system_information, "Collecting System Information..."},
           {TextKey::collecting_event_logs, "Collecting Event Logs..."},
           {TextKey::collecting_device_information, "Collecting Device Information..."},
           {TextKey::processing_product, "Processing {}..."},
           {TextKey::listing_app_data, "Listing AppData for {}..."},
           {TextKey::installed_apps_step, "Collecting installed applications..."},
           {TextKey::services_step, "Collecting services information..."},
           {TextKey::dxdiag_step, "Collecting DxDiag information..."},
           {TextKey::systeminfo_step, "Collecting system information..."},
           {TextKey::network_step, "Collecting network information..."},
           {TextKey::event_logs_step, "Collecting event logs..."},
           {TextKey::event_logs_done, "Finished collecting event logs"},
           {TextKey::device_manager_step, "Collecting device manager info..."},
           {TextKey::usb_devices_step, "Collecting USB device info..."},
           {TextKey::device_info_done, "Finished collecting device info"},
           {TextKey::detecting_devices, "Detecting devices..."},
           {TextKey::creating_archive, "Creating ZIP archive..."},
           {TextKey::archive_created, "Archive created"},
           {TextKey::cleaning_caches, "Cleaning db and media folders..."},
           {TextKey::run_finished, "Finished"},
       }},
      {"zh",
       {
           {TextKey::title, "VKT 日志工具"},
           {TextKey::collect_logs, "收集日志"},
           {TextKey::ready, "准备就绪"},
           {TextKey::collecting, "正在收集日志..."},
           {TextKey::finished, "收集完成"},
           {TextKey::logs_saved, "日志已保存至：{}"},
           {TextKey::personal_data_masked, "已遮蔽个人数据：{} 项"},
           {TextKey::error, "错误：{}"},
           {TextKey::confirm_collection, "确认收集"},
           {TextKey::existing_log_found, "检测到已有诊断数据，是否继续收集？"},
           {TextKey::found_package, "发现的日志包:"},
           {TextKey::yes, "是"},
           {TextKey::no, "否"},
           {TextKey::copy_path, "Ctrl+C 复制压缩包的路径"},
           {TextKey::open_folder, "在文件夹中显示"},
           {TextKey::progress_bar, "进度"},
           {TextKey::starting_collection, "开始收集日志..."},
           {TextKey::earlier_package_seen, "发现之前的日志包，正在收集新的日志..."},
           {TextKey::starting_system_info, "开始收集系统信息..."},
           {TextKey::collecting_named, "正在收集 {}..."},
           {TextKey::collecting_software_logs, "正在收集软件日志..."},
           {TextKey::collecting_system_information, "正在收集系统信息..."},
           {TextKey::collecting_event_logs, "正在收集事件日志..."},
           {TextKey::collecting_device_information, "正在收集设备信息..."},
           {TextKey::processing_product, "正在处理 {}..."},
           {TextKey::listing_app_data, "正在列出 {} 的 AppData..."},
           {TextKey::installed_apps_step, "正在收集已安装的应用程序..."},
           {TextKey::services_step, "正在收集服务信息..."},
           {TextKey::dxdiag_step, "正在收集 DxDiag 信息..."},
           {TextKey::systeminfo_step, "正在收集系统详细信息..."},
           {TextKey::network_step, "正在收集网络信息..."},
           {TextKey::event_logs_step, "正在复制事件日志..."},
           {TextKey::event_logs_done, "事件日志收集完成"},
           {TextKey::device_manager_step, "正在收集设备管理器信息..."},
           {TextKey::usb_devices_step, "正在收集 USB 设备信息..."},
           {TextKey::device_info_done, "设备信息收集完成"},
           {TextKey::detecting_devices, "检测设备信息..."},
           {TextKey::creating_archive, "正在创建 ZIP 压缩包..."},
           {TextKey::archive_created, "压缩包已创建"},
           {TextKey::cleaning_caches, "正在清理 db 和 media 文件夹..."},
           {TextKey::run_finished, "已完成"},
       }},
      {"ru",
       {
           {TextKey::title, "VKT ZavIreze"},
           {TextKey::collect_logs, "Сбор логов"},
           {TextKey::ready, "Готов к сбору"},
           {TextKey::collecting, "Сбор логов..."},
           {TextKey::finished, "Сбор завершён"},
           {TextKey::logs_saved, "Логи сохранены в: {}"},
           {TextKey::personal_data_masked, "Скрыто персональных данных (значений): {}"},
           {TextKey::error, "Ошибка: {}"},
           {TextKey::confirm_collection, "Подтвердить сбор"},
           {TextKey::existing_log_found, "Обнаружены существующие данные. Продолжить сбор?"},
           {TextKey::found_package, "Найден пакет логов:"},
           {TextKey::yes, "Да"},
           {TextKey::no, "Нет"},
           {TextKey::copy_path, "Ctrl+C копирует путь к архиву"},
           {TextKey::open_folder, "Показать в папке"},
           {TextKey::progress_bar, "Ход сбора"},
           {TextKey::starting_collection, "Начинаем сбор логов..."},
           {TextKey::earlier_package_seen, "Найден прежний пакет логов; собираем новый..."},
           {TextKey::starting_system_info, "Начинаем сбор сведений о системе..."},
           {TextKey::collecting_named, "Сбор: {}..."},
           {TextKey::collecting_software_logs, "Сбор логов программ..."},
           {TextKey::collecting_system_information, "Сбор сведений о системе..."},
           {TextKey::collecting_event_logs, "Сбор журналов событий..."},
           {TextKey::collecting_device_information, "Сбор сведений об устройствах..."},
           {TextKey::processing_product, "Обработка {}..."},
           {TextKey::listing_app_data, "Составление списка AppData для {}..."},
           {TextKey::installed_apps_step, "Сбор списка установленных приложений..."},
           {TextKey::services_step, "Сбор сведений о службах..."},
           {TextKey::dxdiag_step, "Сбор сведений DxDiag..."},
           {TextKey::systeminfo_step, "Сбор подробных сведений о системе..."},
           {TextKey::network_step, "Сбор сетевых сведений..."},
           {TextKey::event_logs_step, "Копирование журналов событий..."},
           {TextKey::event_logs_done, "Журналы событий собраны"},
           {TextKey::device_manager_step, "Сбор сведений диспетчера устройств..."},
           {TextKey::usb_devices_step, "Сбор сведений об USB-устройствах..."},
           {TextKey::device_info_done, "Сведения об устройствах собраны"},
           {TextKey::detecting_devices, "Поиск устройств..."},
           {TextKey::creating_archive, "Создание ZIP-архива..."},
           {TextKey::archive_created, "Архив создан"},
           {TextKey::cleaning_caches, "Очистка папок db и media..."},
           {TextKey::run_finished, "Готово"},
       }},
  };
}

// Has something to return even from an empty table. The result is a copy, so it stays valid after
// the table is gone. Example: for "fr" and `TextKey::yes` the first search finds no such language
// and the second gives "Yes"; with an empty table both fail and the result is "yes".
std::string lookup(const TextTable& table, std::string_view language, TextKey key) {
  const auto find = [&](std::string_view lang) -> const std::string* {
    // The map is keyed by std::string and has no transparent hash, so the view must become a
    // string before the search.
    const auto texts = table.find(Language(lang));
    if (texts == table.end()) return nullptr;
    const auto text = texts->second.find(key);
    // Null stands for a missing key as it does for a missing language. An empty text that is in
    // the table gives a pointer, so it is returned as it is, without falling back.
    return text == texts->second.end() ? nullptr : &text->second;
  };
  if (const auto* text = find(language)) return *text;
  if (const auto* text = find("en")) return *text;
  return std::string(key_name(key));
}

// Copies the text up to each marker, then the value, and goes on behind the marker. The search
// runs over the text and not the output, so a value that itself contains "{}" goes in unchanged
// and cannot cause endless replacement. Example: "Processing {}..." with "abc" finds the marker at
// 11, appends "Processing " and "abc", resumes at 13 and appends "...".
std::string fill_placeholder(std::string_view text, std::string_view value) {
  std::string out;
  for (size_t pos = 0;;) {
    const size_t at = text.find("{}", pos);
    // The loop's only way out; a text without a marker comes back unchanged. When the text ends in
    // the marker, as "Error: {}" does, `pos` equals the length 9, for which `substr` gives an
    // empty view rather than throwing.
    if (at == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, at - pos)).append(value);
    pos = at + 2;
  }
}

// All 16 bits are compared, sublanguage included: 0x0404, Chinese for Taiwan, gives "en" although
// its primary language is that of 0x0804. Each code returned here must be a key of the table.
Language language_for(std::uint16_t ui_language) {
  if (ui_language == 0x0804) return "zh";
  if (ui_language == 0x0419) return "ru";
  return "en";
}

Language choose_language() { return language_for(platform::user_ui_language()); }

}  // namespace vkt
