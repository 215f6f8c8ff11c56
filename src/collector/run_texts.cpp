/*
 * Turns a step's key into the run's fixed wording through one switch. ProgressSender::send puts
 * this text, with its placeholder filled, into the event beside the key, while shown_text goes by
 * the key and a text table, so a change here alters the event's text and not the translated one.
 * The views returned for the cases point to string literals and stay valid for the whole program.
 */
#include "collector/run_texts.h"

namespace vkt {

std::string_view run_text(TextKey key) {
  switch (key) {
    case TextKey::starting_collection: return "开始收集日志...";
    case TextKey::earlier_package_seen: return "EXISTING_LOG_FOUND";
    case TextKey::starting_system_info: return "开始收集系统信息...";
    // The "{}" must stay in the wording, since it marks where send puts its argument.
    case TextKey::collecting_named: return "Collecting {}...";
    case TextKey::collecting_software_logs: return "Collecting Software Logs...";
    case TextKey::collecting_system_information: return "Collecting System Information...";
    case TextKey::collecting_event_logs: return "Collecting Event Logs...";
    case TextKey::collecting_device_information: return "Collecting Device Information...";
    case TextKey::processing_product: return "Processing {}...";
    case TextKey::listing_app_data: return "Listing AppData for {}...";
    case TextKey::installed_apps_step: return "Collecting installed applications...";
    case TextKey::services_step: return "Collecting services information...";
    case TextKey::dxdiag_step: return "Collecting DxDiag information...";
    case TextKey::systeminfo_step: return "Collecting system information...";
    case TextKey::network_step: return "Collecting network information...";
    case TextKey::event_logs_step: return "Collecting event logs...";
    case TextKey::event_logs_done: return "Finished collecting event logs";
    case TextKey::device_manager_step: return "Collecting device manager info...";
    case TextKey::usb_devices_step: return "Collecting USB device info...";
    case TextKey::device_info_done: return "Finished collecting device info";
    case TextKey::detecting_devices: return "检测设备信息...";
    case TextKey::creating_archive: return "Creating ZIP archive...";
    case TextKey::archive_created: return "Archive created";
    case TextKey::cleaning_caches: return "Cleaning db and media folders...";
    case TextKey::run_finished: return "Finished";
    // A key added to TextKey without a case here still compiles and is sent under its name.
    default: return key_name(key);
  }
}

}  // namespace vkt
