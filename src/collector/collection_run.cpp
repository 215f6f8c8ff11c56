#include "collector/collection_run.h"

#include <chrono>

#include "collector/archive.h"
#include "collector/cache_cleanup.h"
#include "collector/collectors/collector_registry.h"
#include "collector/console_log.h"
#include "collector/device_detection.h"
#include "collector/existing_package.h"
#include "collector/installed_software.h"
#include "collector/process_stop.h"
#include "collector/save_location.h"
#include "collector/staging_folder.h"
#include "platform/elevation.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// Whole seconds since 1970-01-01 00:00:00 UTC.
Result<long long> unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("the system clock is set earlier than 1970-01-01 00:00:00 UTC");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

std::filesystem::path chosen_save_location(const CollectionRun& run) {
  return run.save_folder ? *run.save_folder : get_save_location(*run.services);
}

// A warning and an event off the progress scale when the save location already holds a package of
// installed target software.
Result<void> report_existing_package(const std::filesystem::path& save_location, const TargetTable& targets,
                                     const ProgressSender& progress) {
  if (!platform::exists(save_location)) return {};
  VKT_TRY_ASSIGN(const auto installed, check_installed_software(targets));
  if (installed.empty()) return {};
  VKT_TRY_ASSIGN(const auto package, scan_for_existing_package(save_location, installed));
  if (!package) return {};
  log_warning("检测到桌面存在日志包: " + *package);
  return progress.send(TextKey::earlier_package_seen, -1.0f);
}

}  // namespace

CollectionRun CollectionRun::create() { return create(SystemServices::real()); }

CollectionRun CollectionRun::create(std::shared_ptr<const SystemServices> services) {
  return CollectionRun{.issues = {}, .targets = make_target_table(), .services = std::move(services), .save_folder = {}};
}

Result<std::string> CollectionRun::run(const ProgressSender& progress) {
  // Before anything is touched: a second collection would stop the same programs, pack into the
  // same folders and clear the same caches under the first one's feet.
  VKT_TRY_ASSIGN(const auto running, platform::NamedMutex::try_take(services->collection_mutex_name));
  if (!running) return fail(std::string(another_collection_running));

  log_info("开始收集日志...");
  VKT_TRY(progress.send(TextKey::starting_collection, 0.0f));
  const auto scanned_location = chosen_save_location(*this);
  for (const auto& removed : remove_partial_archives(scanned_location))
    log_info("Removed the partial archive of an earlier run: " + platform::path_text(removed));
  VKT_TRY(report_existing_package(scanned_location, targets, progress));

  TargetTable stop_table = make_target_table();
  stop_target_processes(stop_table, *services);

  // Asked again: the archive goes where the save location is now.
  const auto save_location = chosen_save_location(*this);
  VKT_TRY_ASSIGN(const auto installed, check_installed_software(targets));
  VKT_TRY_ASSIGN(const long long timestamp, unix_seconds());
  const std::string base_name = base_archive_name(installed, timestamp);
  const auto temp = platform::temp_folder();
  for (const auto& removed : remove_orphaned_staging_folders(temp))
    log_info("Removed the staging folder of an earlier run: " + platform::path_text(removed));
  // Made new, never taken over; an elevated run's folder lets the user's unelevated programs
  // neither plant links in it nor read the copies. Declared before the collectors, so that the
  // programs they started have ended when it is removed.
  VKT_TRY_ASSIGN(auto staging_folder,
                 StagingFolder::create(temp, timestamp,
                                       platform::is_elevated() ? platform::FolderAccess::administrators_only
                                                               : platform::FolderAccess::inherited));
  const auto& staging = staging_folder.path();
  CollectorRegistry registry(std::move(stop_table), services);

  // The Windows programs need nothing collected before them: they run during the file copying.
  registry.prepare_all(staging);

  VKT_TRY(progress.send(TextKey::starting_system_info, 0.1f));
  for (auto& issue : registry.collect_all(staging, progress)) issues.push_back(std::move(issue));
  if (!issues.empty())
    log_warning("Log collection completed with some issues.");
  else
    log_info("Log collection completed successfully.");

  VKT_TRY(progress.send(TextKey::detecting_devices, 0.75f));
  const bool device_found = detect_maker_device(staging);
  const auto archive_path = save_location / platform::to_path(with_device_suffix(base_name, device_found));
  log_info(std::string("VID_5A17设备检测结果: ") + (device_found ? "已检测到 (ins)" : "未检测到 (uins)"));

  VKT_TRY(progress.send(TextKey::creating_archive, 0.8f));
  // The packing's own progress under the same text, between this step and the next.
  const ProgressSender packing = progress.within(0.8f, 0.9f);
  const auto packed = [&](float fraction) { return packing.send(TextKey::creating_archive, fraction); };
  const auto keep_going = [&] { return progress.check_open(); };
  VKT_TRY(build_archive({archive_path, staging, installed, targets, issues, packed, keep_going}));
  VKT_TRY(staging_folder.remove());

  const std::string archive_text = platform::path_text(archive_path);
  log_info("Log archive created: " + archive_text);
  VKT_TRY(progress.send(TextKey::archive_created, 0.9f));

  // Only after an archive was written: the caches are the user's data until then.
  VKT_TRY(progress.send(TextKey::cleaning_caches, 0.95f));
  VKT_TRY(clean_db_and_media(targets));

  VKT_TRY(progress.send(TextKey::run_finished, 1.0f));
  return archive_text;
}

Result<std::string> run_worker(CollectionRun run, ProgressSender progress, Language language, TextTable texts) {
  // The last events are worded in the user's language already, and carry their key too.
  const auto send_final = [&](TextKey key, std::string argument = {}) {
    std::string text = fill_placeholder(lookup(texts, language, key), argument);
    return progress.send(ProgressEvent{std::move(text), 1.0f, key, std::move(argument)});
  };
  auto result = run.run(progress);
  if (!result) {
    (void)send_final(TextKey::error, result.error().text);
  } else if (send_final(TextKey::finished)) {
    (void)send_final(TextKey::logs_saved, *result);
  }
  return result;
}

}  // namespace vkt
