#pragma once
// One complete collection, run on a worker thread: stop the target software, collect into a
// staging folder, pack the encrypted archive, delete the staging folder, clear the caches.
// One collection runs at a time on a machine. However a run ends (done, failed, stopped
// because the window went away), it leaves neither its staging folder nor a partial archive;
// what a killed run left behind, the next run removes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector/privacy_policy.h"
#include "collector/progress_channel.h"
#include "collector/system_services.h"
#include "collector/target_table.h"
#include "platform/error.h"
#include "texts/texts.h"

namespace vkt {

// What the user is told of a finished archive, and hands on with it.
struct ArchiveSummary {
  std::string path;
  std::uint64_t size = 0;
  size_t entries = 0;
  size_t issues = 0;    // the lines of "skipped_files.txt"
  std::string sha256;  // of the file, 64 lowercase hex digits
  bool masked = false;  // its personal data was masked
  std::uint64_t masked_values = 0;  // how many values were replaced, of every kind
  std::string masking_map = {};  // where the pseudonyms' originals are kept; empty when nowhere
};

struct CollectionRun {
  std::vector<std::string> issues;
  TargetTable targets;
  std::shared_ptr<const SystemServices> services;
  // Where the archive goes and where earlier packages are looked for, when the caller chose
  // it; otherwise the save location (desktop and its fallbacks).
  std::optional<std::filesystem::path> save_folder;
  // Named in the archive's manifest: the program that runs the collection, and the language of
  // its texts (run_worker sets the one it is given).
  std::string program = "VKTTools.exe";
  Language language = "en";
  // The public keys ("age1…") the package is sealed for, as "….zip.age"; none: not sealed. By
  // default the build's (support_recipients.h).
  std::vector<std::string> recipients;
  // Whether the user may be asked for the package's folder when the user at the machine is not
  // known (the window); otherwise such a run fails unless `save_folder` is set (vkt-collect).
  bool may_ask_for_folder = true;
  // The masking of personal data in the package: the level asked for (none: the machine's
  // policy's, else the build's) and words masked besides what is harvested from the machine.
  std::optional<PrivacyLevel> privacy;
  std::vector<std::string> mask_words;
  // Told of the archive once it is complete, before the steps after it; may be empty.
  std::function<void(const ArchiveSummary&)> archive_written;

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

// The error of a run that found another collection running; it touched nothing.
inline constexpr std::string_view another_collection_running = "Another collection is running";
// An object of that name that no collection of ours made: somebody keeps collections out.
inline constexpr std::string_view collection_lock_held_elsewhere = "The collection lock is held by something else";

}  // namespace vkt
