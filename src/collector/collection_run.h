#pragma once
// One complete collection, run on a worker thread: stop the target software, collect into a
// staging folder, pack the encrypted archive, delete the staging folder, clear the caches.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collector/progress_channel.h"
#include "collector/system_services.h"
#include "collector/target_table.h"
#include "platform/error.h"
#include "texts/texts.h"

namespace vkt {

struct CollectionRun {
  std::vector<std::string> issues;
  TargetTable targets;
  std::shared_ptr<const SystemServices> services;
  // Where the archive goes and where earlier packages are looked for, when the caller chose
  // it; otherwise the save location (desktop and its fallbacks).
  std::optional<std::filesystem::path> save_folder;

  // Empty issues, the two targets, the real machine.
  static CollectionRun create();
  static CollectionRun create(std::shared_ptr<const SystemServices> services);

  // Performs every step of a collection; the archive's path as text, or the error that
  // stopped the run.
  Result<std::string> run(const ProgressSender& progress);
};

// Body of the worker thread: `run`, then the translated final events. The outcome is also
// returned, for callers that wait for the worker.
Result<std::string> run_worker(CollectionRun run, ProgressSender progress, Language language, TextTable texts);

// "VKT_logs_{timestamp}" inside the temporary folder.
std::filesystem::path staging_folder(const std::filesystem::path& temp_folder, long long timestamp);

}  // namespace vkt
