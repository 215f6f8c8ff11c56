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
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/utf.h"

namespace vkt {
namespace {

// Whole seconds since 1970-01-01 00:00:00 UTC.
Result<long long> unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("the system clock is set earlier than 1970-01-01 00:00:00 UTC");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace

CollectionRun CollectionRun::create() { return create(SystemServices::real()); }

CollectionRun CollectionRun::create(std::shared_ptr<const SystemServices> services) {
  return CollectionRun{{}, make_target_table(), std::move(services)};
}

std::filesystem::path staging_folder(const std::filesystem::path& temp_folder, long long timestamp) {
  return temp_folder / platform::to_path("VKT_logs_" + std::to_string(timestamp));
}

Result<std::string> CollectionRun::run(const ProgressSender& progress) {
  const auto send = [&](std::string text, float fraction) { return progress.send(std::move(text), fraction); };

  log_info("开始收集日志...");
  if (auto sent = send("开始收集日志...", 0.0f); !sent) return std::unexpected(sent.error());

  if (const auto save_location = get_save_location(*services); platform::exists(save_location)) {
    auto installed = check_installed_software(targets);
    if (!installed) return std::unexpected(installed.error());
    if (!installed->empty()) {
      auto package = scan_for_existing_package(save_location, *installed);
      if (!package) return std::unexpected(package.error());
      if (*package) {
        log_warning("检测到桌面存在日志包: " + **package);
        if (auto sent = send("EXISTING_LOG_FOUND", -1.0f); !sent) return std::unexpected(sent.error());
      }
    }
  }

  TargetTable stop_table = make_target_table();
  stop_target_processes(stop_table, *services);
  CollectorRegistry registry(std::move(stop_table), services);

  const auto save_location = get_save_location(*services);
  auto installed = check_installed_software(targets);
  if (!installed) return std::unexpected(installed.error());

  auto timestamp = unix_seconds();
  if (!timestamp) return std::unexpected(timestamp.error());
  const std::string base_name = base_archive_name(*installed, *timestamp);

  const auto staging = staging_folder(platform::temp_folder(), *timestamp);
  if (auto created = platform::create_directories(staging); !created) return std::unexpected(created.error());
  // The Windows programs need nothing collected before them: they run during the file copying.
  registry.prepare_all(staging);

  if (auto sent = send("开始收集系统信息...", 0.1f); !sent) return std::unexpected(sent.error());
  for (auto& issue : registry.collect_all(staging, progress)) issues.push_back(std::move(issue));
  if (!issues.empty())
    log_warning("Log collection completed with some issues.");
  else
    log_info("Log collection completed successfully.");

  if (auto sent = send("检测设备信息...", 0.75f); !sent) return std::unexpected(sent.error());
  const bool device_found = detect_maker_device(staging);
  const auto archive_path = save_location / platform::to_path(with_device_suffix(base_name, device_found));
  log_info(std::string("VID_5A17设备检测结果: ") + (device_found ? "已检测到 (ins)" : "未检测到 (uins)"));

  if (auto sent = send("Creating ZIP archive...", 0.8f); !sent) return std::unexpected(sent.error());
  if (auto built = build_archive({archive_path, staging, *installed, targets, issues}); !built)
    return std::unexpected(built.error());
  if (auto removed = platform::remove_tree(staging); !removed) return std::unexpected(removed.error());

  const std::string archive_text = platform::path_text(archive_path);
  log_info("Log archive created: " + archive_text);
  if (auto sent = send("Archive created", 0.9f); !sent) return std::unexpected(sent.error());

  if (auto sent = send("Cleaning db and media folders...", 0.95f); !sent) return std::unexpected(sent.error());
  if (auto cleaned = clean_db_and_media(targets); !cleaned) return std::unexpected(cleaned.error());

  if (auto sent = send("Finished", 1.0f); !sent) return std::unexpected(sent.error());
  return archive_text;
}

Result<std::string> run_worker(CollectionRun run, ProgressSender progress, Language language, TextTable texts) {
  auto result = run.run(progress);
  if (!result) {
    (void)progress.send(fill_placeholder(lookup(texts, language, TextKey::error), result.error().text), 1.0f);
  } else if (progress.send(lookup(texts, language, TextKey::finished), 1.0f)) {
    (void)progress.send(fill_placeholder(lookup(texts, language, TextKey::logs_saved), *result), 1.0f);
  }
  return result;
}

}  // namespace vkt
