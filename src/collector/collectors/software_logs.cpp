#include "collector/collectors/software_logs.h"

#include <optional>

#include "collector/console_log.h"
#include "collector/installed_software.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/walker.h"

namespace vkt {

namespace fs = std::filesystem;

SoftwareLogsCollector::SoftwareLogsCollector(TargetTable targets, platform::FileCopy plain_copy, AppDataFolder app_data)
    : targets_(std::move(targets)), plain_copy_(std::move(plain_copy)), app_data_(std::move(app_data)) {}

Result<fs::path> SoftwareLogsCollector::app_data_folder() const {
  if (app_data_) return app_data_();
  VKT_TRY_ASSIGN(const auto app_data, platform::folder_var("APPDATA"));
  return platform::to_path(app_data);
}

Result<void> SoftwareLogsCollector::collect(const fs::path& output, const ProgressSender& progress) {
  const auto total = static_cast<float>(targets_.size());
  size_t position = 0;
  for (const auto& [key, target] : targets_) {
    const std::string& product = target.name;
    const float fraction = static_cast<float>(position++) / total;
    VKT_TRY(progress.send(TextKey::processing_product, fraction, product));
    log_info("Processing " + product + "...");

    copy_service_log(product, output);
    // The profile folder is worth having even when the software is not installed. Its copy
    // reports its progress inside this product's part of the collector's progress.
    const ProgressSender slot = progress.within(fraction, static_cast<float>(position) / total);
    // Nobody waiting for the events any more stops the whole collector, not only this copy.
    std::optional<Error> window_gone;
    const auto noticed = [&](Result<void> open) {
      if (!open) window_gone = open.error();
      return open;
    };
    const auto copied_part = [&](float part) {
      return noticed(slot.send(TextKey::copying_app_data, part, product));
    };
    const auto keep_going = [&] { return noticed(slot.check_open()); };
    auto copied = copy_app_data(product, output, copied_part, keep_going);
    if (window_gone) return fail(*window_gone);
    if (!copied) {
      log_warning("Failed to collect AppData for " + product + ": " + copied.error().text);
      record("AppData collection failed for " + product + ": " + copied.error().text);
    }
  }
  return {};
}

void SoftwareLogsCollector::copy_service_log(const std::string& product, const fs::path& output) {
  auto folder = find_install_location(product);
  if (!folder) {
    log_warning("Issue encountered while processing " + product);
    record("Issue with " + product + ": " + folder.error().text);
    return;
  }
  if (!*folder) {
    log_warning(product + " is not installed. Skipping log collection for this software.");
    record(product + " is not installed");
    return;
  }
  const fs::path log = platform::to_path(**folder) / L"resources" / L"service" / L"x64" / L"service.log";
  if (!platform::exists(log)) {
    log_warning("Service log not found for " + product + " at " + platform::quoted(log));
    record("Service log not found: " + product);
    return;
  }
  log_info("Service log found: " + platform::quoted(log));
  const fs::path copy = output / platform::to_path(product + "_service.log");
  if (auto copied = platform::copy_file_held_open(log, copy, plain_copy_); !copied) {
    log_warning("Failed to copy file: " + platform::quoted(log) + " to " + platform::quoted(copy) +
                ". Error: " + copied.error().text);
    record("Failed to copy: " + product + "_service.log - " + copied.error().text);
    return;
  }
  log_info("Successfully copied file: " + platform::quoted(log) + " to " + platform::quoted(copy));
}

Result<void> SoftwareLogsCollector::copy_app_data(const std::string& product, const fs::path& output,
                                                  const ByteProgress::Report& progress,
                                                  const ByteProgress::Check& keep_going) {
  VKT_TRY_ASSIGN(const auto app_data, app_data_folder());
  const fs::path source = app_data / platform::to_path(product);
  if (!platform::is_directory(source)) {
    log_info("AppData directory not found for " + product + " at " + platform::quoted(source));
    record("AppData directory not found: " + product);
    return {};
  }
  log_info("Found AppData directory for " + product + ": " + platform::quoted(source));

  const fs::path destination = output / platform::to_path("AppData_" + product);
  VKT_TRY(platform::create_directories(destination));

  // Listed first, so that the bytes to copy are known. A subfolder that cannot be listed is
  // recorded like a file that cannot be copied; the rest of the profile is still worth having.
  const platform::WalkOptions past_unlistable_folders{
      .unlistable_folder =
          [&](const fs::path& folder, const Error& error) {
            log_warning("Failed to copy folder: " + platform::quoted(folder) + " - " + error.text);
            record("Failed to copy: " + platform::path_text(folder) + " - " + error.text);
          },
  };
  // Paths as plain text: a path object holds every component apart as well, which for tens of
  // thousands of files would be most of the program's memory.
  struct File {
    std::wstring path;
    std::uint64_t size = 0;
  };
  std::vector<File> files;
  VKT_TRY(platform::walk(source, past_unlistable_folders, [&](const platform::WalkEntry& walked) -> Result<platform::WalkAction> {
    // Folders appear only through the files in them; a link to a file is copied as a file.
    // The listing tells a file from a folder; only a link needs a look at its target.
    const auto& entry = walked.entry;
    if (entry.is_link() ? platform::is_file(entry.path) : !entry.is_directory())
      files.push_back({entry.path.native(), entry.size});
    return platform::WalkAction::descend;
  }));
  std::uint64_t total = 0;
  for (const auto& file : files) total += file.size;
  ByteProgress copied_bytes(progress, total, keep_going);

  fs::path made_folder;  // files come folder by folder: each folder is made once
  for (const auto& file : files) {
    const fs::path path(file.path);
    const fs::path relative = path.lexically_relative(source);
    const fs::path target = destination / relative;
    if (target.parent_path() != made_folder) {
      VKT_TRY(platform::create_directories(target.parent_path()));
      made_folder = target.parent_path();
    }
    if (auto copied = platform::copy_file_held_open(path, target, plain_copy_); !copied) {
      log_warning("Failed to copy file: " + platform::quoted(path) + " - " + copied.error().text);
      record("Failed to copy: " + platform::path_text(path) + " - " + copied.error().text);
    } else {
      log_info("Successfully copied: " + platform::quoted(relative));
    }
    VKT_TRY(copied_bytes.add(file.size));
  }
  log_info("Finished copying AppData for " + product);
  return {};
}

}  // namespace vkt
