#include "collector/collection_run.h"

#include <chrono>

#include "collector/archive.h"
#include "collector/archive_build.h"
#include "collector/cache_cleanup.h"
#include "collector/collectors/collector_registry.h"
#include "collector/console_log.h"
#include "collector/device_detection.h"
#include "collector/existing_package.h"
#include "collector/installed_software.h"
#include "collector/manifest.h"
#include "collector/process_stop.h"
#include "collector/run_masking.h"
#include "collector/save_location.h"
#include "collector/staging_folder.h"
#include "collector/support_recipients.h"
#include "platform/acting_user.h"
#include "platform/elevation.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "platform/utf.h"
#include "platform/windows_version.h"
#include "seal/age_keys.h"

namespace vkt {
namespace {

// Whole seconds since 1970-01-01 00:00:00 UTC.
Result<long long> unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("the system clock is set earlier than 1970-01-01 00:00:00 UTC");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

std::filesystem::path chosen_save_location(const std::optional<std::filesystem::path>& folder,
                                           const SystemServices& services) {
  return folder ? *folder : get_save_location(services);
}

// Where the package goes when the user at the machine is not known: never the program's own
// user's desktop, which may be an administrator's that the user cannot open. The folder the
// caller chose, or one the user picks now.
Result<std::optional<std::filesystem::path>> folder_without_user(const CollectionRun& run,
                                                                 const SystemServices& services) {
  if (!services.user_unknown || run.save_folder) return run.save_folder;
  if (run.may_ask_for_folder && services.pick_folder) {
    if (auto chosen = services.pick_folder("Select save location")) return chosen;
  }
  return fail(with_context(run.may_ask_for_folder
                               ? "No folder was chosen for the package, and the user at the machine is not known: "
                               : "Name the folder for the package with --output: the user at the machine is not known: ",
                           *services.user_unknown));
}

// A warning and an event off the progress scale when the save location already holds a package of
// installed target software.
Result<void> report_existing_package(const std::filesystem::path& save_location, const TargetTable& targets,
                                     const ProgressSender& progress) {
  VKT_TRY_ASSIGN(const auto installed, check_installed_software(targets));
  if (installed.empty()) return {};
  VKT_TRY_ASSIGN(const auto package, scan_for_existing_package(save_location, installed));
  if (!package) return {};
  log_warning("检测到桌面存在日志包: " + *package);
  return progress.send(TextKey::earlier_package_seen, -1.0f);
}

// The targets as the manifest names them, each with its install folder as "installlocation.txt"
// has it.
std::vector<ManifestTarget> manifest_targets(const std::vector<InstalledSoftware>& installed) {
  std::vector<ManifestTarget> targets;
  for (const auto& software : installed) {
    const auto folder = look_up_install_location(software.key);
    targets.push_back({software.key, software.version, folder && *folder ? **folder : std::string()});
  }
  return targets;
}

// The archive's name without ".zip" or ".zip.age".
std::string package_name(const std::filesystem::path& archive) {
  std::string name = platform::to_utf8(archive.filename().native());
  for (const std::string_view suffix : {".age", ".zip"}) {
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace

CollectionRun CollectionRun::create() { return create(SystemServices::real()); }

CollectionRun CollectionRun::create(std::shared_ptr<const SystemServices> services) {
  return CollectionRun{.issues = {},
                       .targets = make_target_table(),
                       .services = std::move(services),
                       .save_folder = {},
                       .program = "VKTTools.exe",
                       .language = "en",
                       .recipients = support_recipients(),
                       .may_ask_for_folder = true,
                       .privacy = {},
                       .mask_words = {},
                       .archive_written = {}};
}

Result<std::string> CollectionRun::run(const ProgressSender& progress) {
  // Before anything is touched: a second collection would stop the same programs, pack into the
  // same folders and clear the same caches under the first one's feet.
  VKT_TRY_ASSIGN(const auto running, platform::NamedMutex::try_take(services->collection_mutex_name));
  if (!running && running.error().by_ours) return fail(std::string(another_collection_running));
  if (!running) return fail(std::string(collection_lock_held_elsewhere) + " (" + running.error().what + ")");
  // Before anything is collected: a package that could not be sealed is not made at all.
  VKT_TRY_ASSIGN(auto seal_to, seal::parse_recipients(recipients), "The package cannot be sealed: ");
  VKT_TRY_ASSIGN(auto privacy_choice, choose_run_privacy(*services, privacy, mask_words));

  const auto started = std::chrono::system_clock::now();
  // Declared before everything that runs programs, which note them here from their own threads.
  RunRecord record;
  auto run_services = std::make_shared<SystemServices>(*services);
  run_services->command_ended = [&record](CommandRecord command) { record.add_command(std::move(command)); };

  log_info("开始收集日志...");
  const bool profile_of_other_user = serve_user_at_machine(*run_services);
  VKT_TRY_ASSIGN(const auto save_folder_chosen, folder_without_user(*this, *run_services));
  VKT_TRY(progress.send(TextKey::starting_collection, 0.0f));
  const auto scanned_location = chosen_save_location(save_folder_chosen, *run_services);
  {
    // In the user's own folder the run can do no more than they could.
    VKT_TRY_ASSIGN(const auto as_user, platform::ActingAs::begin(acting_token(*run_services)));
    for (const auto& removed : remove_partial_archives(scanned_location))
      log_info("Removed the partial archive of an earlier run: " + platform::path_text(removed));
    if (platform::exists(scanned_location))
      VKT_TRY(record.timed("look for earlier packages",
                           [&] { return report_existing_package(scanned_location, targets, progress); }));
    else
      record.add_step({"look for earlier packages", 0.0, StepOutcome::skipped, {}});
  }

  TargetTable stop_table = make_target_table();
  (void)record.timed("stop software", [&]() -> Result<void> {
    stop_target_processes(stop_table, *run_services);
    return {};
  });

  // Asked again: the archive goes where the save location is now.
  const auto save_location = chosen_save_location(save_folder_chosen, *run_services);
  VKT_TRY_ASSIGN(const auto installed,
                 record.timed("find installed software", [&] { return check_installed_software(targets); }));
  VKT_TRY_ASSIGN(const long long timestamp, unix_seconds());
  const std::string base_name = base_archive_name(installed, timestamp);
  const auto temp = platform::temp_folder();
  for (const auto& removed : remove_orphaned_staging_folders(temp))
    log_info("Removed the staging folder of an earlier run: " + platform::path_text(removed));
  // Made new, never taken over; an elevated run's folder lets the user's unelevated programs
  // neither plant links in it nor read the reports. Declared before the collectors, so that the
  // programs they started have ended when it is removed.
  const bool elevated = platform::is_elevated();
  VKT_TRY_ASSIGN(auto staging_folder,
                 StagingFolder::create(temp, timestamp,
                                       elevated ? platform::FolderAccess::administrators_only
                                                : platform::FolderAccess::inherited));
  const auto& staging = staging_folder.path();
  // Before the profiles are packed, which begins with the collectors.
  VKT_TRY_ASSIGN(const RunMasking masking, record.timed("harvest personal data", [&] {
                   return start_masking(std::move(privacy_choice), *run_services);
                 }));
  CollectorRegistry registry(std::move(stop_table), run_services);
  // Begun before the reports are made: the profiles' files, most of its bytes, are packed while
  // the system's programs still run. Its partial file's name lacks the device's mark, which is
  // known only once the reports are in. Declared after the collectors: a stopped run deletes it
  // first, before it waits for their programs to end.
  const auto packing_started = std::chrono::steady_clock::now();
  // Made as the user: a desktop on a share that only they may write still takes it.
  const auto partial = partial_archive_path(save_location /
                                            platform::to_path(base_name + (seal_to.empty() ? "" : ".age")));
  VKT_TRY_ASSIGN(auto archive, platform::acting_as(acting_token(*run_services),
                                                   [&] { return ArchiveBuild::start(partial, seal_to, {}, masking.entries); }));
  const auto keep_going = [&progress] { return progress.check_open(); };

  // The Windows programs need nothing collected before them: they run while the files are listed.
  registry.prepare_all(staging);

  VKT_TRY(progress.send(TextKey::starting_system_info, 0.1f));
  Result<void> profiles_handed_over;
  const auto pack_profiles = [&](ProfileListing listed) {
    profiles_handed_over = archive.pack_profiles(std::move(listed), targets, keep_going, acting_token(*run_services));
  };
  for (auto& issue : registry.collect_all(staging, progress, &record, pack_profiles)) issues.push_back(std::move(issue));
  VKT_TRY(profiles_handed_over);

  VKT_TRY(progress.send(TextKey::detecting_devices, 0.75f));
  bool device_found = false;
  (void)record.timed("detect device", [&]() -> Result<void> {
    device_found = detect_maker_device(staging);
    return {};
  });
  const auto archive_path = save_location / platform::to_path(with_device_suffix(base_name, device_found) +
                                                              (seal_to.empty() ? "" : ".age"));
  log_info(std::string("VID_5A17设备检测结果: ") + (device_found ? "已检测到 (ins)" : "未检测到 (uins)"));

  ManifestRun manifest{.program = program,
                       .version = program_version(),
                       .language = language,
                       .timestamp = timestamp,
                       .started = started,
                       .windows = platform::windows_version(),
                       .elevated = elevated,
                       .profile_of_other_user = profile_of_other_user,
                       .targets = manifest_targets(installed),
                       .device_detected = device_found,
                       .privacy = {.level = std::string(level_name(masking.choice.level)),
                                   .source = std::string(source_name(masking.choice.source)),
                                   .key = masking.key_id,
                                   .tally = {}},
                       .steps = {},
                       .commands = {},
                       .issues = {}};
  // The packing is noted up to the manifest, which is written last.
  const auto manifest_text = [&](std::span<const zip::WrittenEntry> entries) {
    manifest.steps = record.steps();
    manifest.steps.push_back({"pack archive", seconds_since(packing_started), StepOutcome::ok, {}});
    manifest.commands = record.commands();
    manifest.issues = issues;
    if (masking.entries) manifest.privacy.tally = masking.entries->tally();
    return manifest_json(manifest, std::chrono::system_clock::now(), entries);
  };

  VKT_TRY(progress.send(TextKey::creating_archive, 0.8f));
  // The packing's own progress under the same text, between this step and the next.
  const ProgressSender packing = progress.within(0.8f, 0.9f);
  const auto packed = [&](float fraction) { return packing.send(TextKey::creating_archive, fraction); };
  VKT_TRY_ASSIGN(const auto written,
                 archive.finish({archive_path, staging, installed, targets, issues, packed, keep_going, manifest_text}));
  // The staged reports are deleted while the run goes on; it waits for them before it ends.
  staging_folder.remove_in_background();
  // Only now: a profile file that could not be read while it was packed is an issue too.
  if (!issues.empty())
    log_warning("Log collection completed with some issues.");
  else
    log_info("Log collection completed successfully.");

  // Another name when an earlier archive of this one's name was held open.
  const std::string archive_text = platform::path_text(written.path);
  log_info("Log archive created: " + archive_text);
  ArchiveSummary summary{archive_text, written.size, written.entries, issues.size(), zip::to_hex(written.sha256)};
  if (masking.entries) {
    summary.masked = true;
    for (const auto count : masking.entries->tally().counts) summary.masked_values += count;
    // Its path holds the user's name: it goes to the user alone, never into the package or a log.
    if (auto map = keep_masking_map(masking, package_name(written.path)))
      summary.masking_map = platform::path_text(*map);
    else
      log_warning("The masking map could not be kept: " + map.error().text);
  }
  if (archive_written) archive_written(summary);
  VKT_TRY(progress.send(TextKey::archive_created, 0.9f));

  // Only after an archive was written: the caches are the user's data until then.
  VKT_TRY(progress.send(TextKey::cleaning_caches, 0.95f));
  VKT_TRY(clean_db_and_media(
      targets, {run_services->app_data_folder, run_services->local_app_data_folder, acting_token(*run_services)}));
  // Only tidying is left: the package is on the desktop. What another program still holds (a
  // scanner reading a report) is removed by the next run.
  if (auto removed = staging_folder.removed(); !removed)
    log_warning("The staging folder could not be removed; the next collection removes it: " + removed.error().text);

  VKT_TRY(progress.send(TextKey::run_finished, 1.0f));
  return archive_text;
}

Result<std::string> run_worker(CollectionRun run, ProgressSender progress, Language language, TextTable texts) {
  run.language = language;
  // The last events are worded in the user's language already, and carry their key too.
  const auto send_final = [&](TextKey key, std::string argument = {}) {
    std::string text = fill_placeholder(lookup(texts, language, key), argument);
    return progress.send(ProgressEvent{std::move(text), 1.0f, key, std::move(argument)});
  };
  std::optional<ArchiveSummary> summary;
  run.archive_written = [&summary, told = std::move(run.archive_written)](const ArchiveSummary& written) {
    summary = written;
    if (told) told(written);
  };
  auto result = run.run(progress);
  if (!result) {
    (void)send_final(TextKey::error, result.error().text);
  } else if (send_final(TextKey::finished) && send_final(TextKey::logs_saved, *result) && summary &&
             summary->masked) {
    (void)send_final(TextKey::personal_data_masked, std::to_string(summary->masked_values));
  }
  return result;
}

}  // namespace vkt
