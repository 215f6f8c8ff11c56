#include "collector/cache_cleanup.h"

#include <optional>
#include <string>
#include <string_view>

#include "collector/collectors/file_cleaner.h"
#include "collector/console_log.h"
#include "collector/installed_software.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// The value of a data folder variable, APPDATA replaced by the given roaming folder.
std::optional<std::string> data_folder(const char* variable, const RoamingFolder& app_data) {
  if (app_data && std::string_view(variable) == "APPDATA") {
    auto folder = app_data();
    return folder ? std::optional(platform::path_text(*folder)) : std::nullopt;
  }
  return platform::folder_var_if_valid(variable);
}

// Media folders of every target: in the install folder and the three data folders.
Result<void> clean_media_phase(const TargetTable& targets, const RoamingFolder& app_data) {
  for (const auto& [key, target] : targets) {
    VKT_TRY_ASSIGN(const auto install, find_install_location(key));
    // A registered folder is searched even when it no longer exists (and then fails).
    if (install) VKT_TRY(clean_media_folders(platform::to_path(*install), key));
    for (const char* variable : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
      const auto value = data_folder(variable, app_data);
      if (!value) continue;
      const auto folder = platform::to_path(*value) / platform::to_path(key);
      if (!platform::exists(folder)) continue;
      VKT_TRY(clean_media_folders(folder, key));
    }
  }
  return {};
}

}  // namespace

Result<void> clean_db_and_media(const TargetTable& targets, const RoamingFolder& app_data) {
  log_info("开始清理db和media文件夹...");
  log_info("开始清理media文件夹...");
  if (auto cleaned = clean_media_phase(targets, app_data); cleaned)
    log_info("media文件夹清理完成");
  else
    log_warning("清理media文件夹时出错: " + cleaned.error().text);

  const auto appdata = data_folder("APPDATA", app_data);
  for (const auto& [key, target] : targets) {
    const std::string& name = target.name;
    VKT_TRY_ASSIGN(const auto install, find_install_location(name));
    if (install) {
      if (const auto db = platform::to_path(*install) / L"db"; platform::exists(db)) {
        log_info("正在删除安装目录中 " + name + " 的db目录...");
        if (auto removed = platform::remove_tree(db); !removed)
          log_warning("删除安装目录中 " + name + " 的db目录失败: " + removed.error().text);
      }
    }
    if (!appdata) continue;
    if (const auto db = platform::to_path(*appdata) / platform::to_path(name) / L"db"; platform::exists(db)) {
      log_info("正在删除 " + *appdata + " 中 " + name + " 的db目录...");
      if (auto removed = platform::remove_tree(db); !removed)
        log_warning("删除 " + *appdata + " 中 " + name + " 的db目录失败: " + removed.error().text);
    }
  }
  log_info("db和media文件夹清理完成");
  return {};
}

}  // namespace vkt
