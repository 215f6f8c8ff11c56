#include "collector/cache_cleanup.h"

#include <optional>
#include <string>
#include <string_view>

#include "collector/collectors/file_cleaner.h"
#include "collector/console_log.h"
#include "collector/installed_software.h"
#include "platform/acting_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_path.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// The value of a data folder variable, APPDATA and LOCALAPPDATA replaced by the user's folders
// where they are given.
std::optional<std::string> data_folder(std::string_view variable, const UserDataFolders& user) {
  const auto& given = variable == "APPDATA" ? user.app_data : variable == "LOCALAPPDATA" ? user.local_app_data : nullptr;
  if (given) {
    auto folder = given();
    return folder ? std::optional(platform::path_text(*folder)) : std::nullopt;
  }
  return platform::folder_var_if_valid(variable);
}

// Who the clean-up acts as in a data folder: the user in their own, the program in ProgramData,
// which every user shares and where the software's service keeps caches the user may not delete.
HANDLE acting_in(std::string_view variable, const UserDataFolders& user) {
  return variable == "PROGRAMDATA" ? nullptr : user.user_token;
}

// Media folders of every target: in the install folder and the three data folders.
Result<void> clean_media_phase(const TargetTable& targets, const UserDataFolders& user) {
  for (const auto& [key, target] : targets) {
    VKT_TRY_ASSIGN(const auto install, find_install_location(key));
    // A registered folder is searched even when it no longer exists (and then fails).
    if (install) VKT_TRY(clean_media_folders(platform::to_path(*install), key));
    for (const char* variable : {"APPDATA", "LOCALAPPDATA", "PROGRAMDATA"}) {
      const auto value = data_folder(variable, user);
      if (!value) continue;
      const auto base = platform::to_path(*value);
      const auto folder = base / platform::to_path(key);
      VKT_TRY(platform::acting_as(acting_in(variable, user), [&]() -> Result<void> {
        if (!platform::exists(folder)) return {};
        return clean_media_folders(folder, key, base);
      }));
    }
  }
  return {};
}

// Deletes the "db" folder below `trusted`, with the console lines `deleting` and `failed`.
void remove_db(const std::filesystem::path& trusted, const std::filesystem::path& db, const std::string& deleting,
               const std::string& failed) {
  if (!platform::exists(db)) return;
  log_info(deleting);
  if (auto removed = remove_below(trusted, db); !removed) {
    if (platform::is_link_on_the_way(removed.error()))
      log_warning("Left alone, a link: " + removed.error().text);
    else
      log_warning(failed + removed.error().text);
  }
}

}  // namespace

Result<void> clean_db_and_media(const TargetTable& targets, const UserDataFolders& user) {
  log_info("开始清理db和media文件夹...");
  log_info("开始清理media文件夹...");
  if (auto cleaned = clean_media_phase(targets, user); cleaned)
    log_info("media文件夹清理完成");
  else
    log_warning("清理media文件夹时出错: " + cleaned.error().text);

  const auto appdata = data_folder("APPDATA", user);
  for (const auto& [key, target] : targets) {
    const std::string& name = target.name;
    VKT_TRY_ASSIGN(const auto install, find_install_location(name));
    if (install) {
      const auto folder = platform::to_path(*install);
      remove_db(folder, folder / L"db", "正在删除安装目录中 " + name + " 的db目录...",
                "删除安装目录中 " + name + " 的db目录失败: ");
    }
    if (!appdata) continue;
    const auto base = platform::to_path(*appdata);
    const auto acted = platform::acting_as(user.user_token, [&]() -> Result<void> {
      remove_db(base, base / platform::to_path(name) / L"db", "正在删除 " + *appdata + " 中 " + name + " 的db目录...",
                "删除 " + *appdata + " 中 " + name + " 的db目录失败: ");
      return {};
    });
    if (!acted) log_warning("删除 " + *appdata + " 中 " + name + " 的db目录失败: " + acted.error().text);
  }
  log_info("db和media文件夹清理完成");
  return {};
}

}  // namespace vkt
