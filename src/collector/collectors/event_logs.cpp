/*
 * Copies three Windows event logs into the "EVTX" subfolder, trying up to three ways for each: a
 * plain copy, a read through a shared handle, and an export of the channel. Each way is tried only
 * after the one before has failed. A log that is missing or cannot be copied is recorded as an
 * issue and the next one is tried; the collector itself fails only when a progress message is
 * refused.
 */
#include "collector/collectors/event_logs.h"

#include <array>

#include "collector/console_log.h"
#include "platform/event_log_export.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/shared_input_file.h"
#include "platform/utf.h"

namespace vkt {

namespace fs = std::filesystem;

fs::path windows_event_log_folder() { return platform::windows_folder() / L"System32" / L"winevt" / L"Logs"; }

// An empty function selects the platform's own copy or export, so both members can be called
// without a check.
EventLogsCollector::EventLogsCollector(fs::path source_folder, FileCopy plain_copy, LogExport export_log)
    : source_folder_(std::move(source_folder)),
      plain_copy_(plain_copy ? std::move(plain_copy) : FileCopy(platform::copy_file)),
      export_log_(export_log ? std::move(export_log) : LogExport([](std::wstring_view channel, const fs::path& to) {
        return platform::export_event_log(channel, to);
      })) {}

Result<void> EventLogsCollector::collect(const fs::path& output, const ProgressSender& progress) {
  VKT_TRY(progress.send(TextKey::event_logs_step, 0.0f));

  static constexpr std::array<std::string_view, 3> files{"System.evtx", "Application.evtx", "HardwareEvents.evtx"};
  for (const std::string_view file : files) {
    const std::string name(file);
    const fs::path source = source_folder_ / platform::to_path(name);
    const fs::path destination = output / L"EVTX" / platform::to_path(name);

    if (!platform::exists(source)) {
      const std::string text = "EVTX file not found: " + platform::path_text(source);
      log_warning(text);
      record(text);
      continue;
    }
    log_info("Attempting to copy EVTX file: " + name);
    // Made before any copy attempt because the ways below write straight to a path inside this
    // folder.
    if (auto made = platform::create_directories(destination.parent_path()); !made) {
      log_warning("Failed to create directory for EVTX file: " + name + " - " + made.error().text);
      record("Failed to create directory for: " + name + " - " + made.error().text);
      continue;
    }
    if (!plain_copy_(source, destination)) {
      // The service keeps its logs open; a plain copy is often refused for that.
      log_info("Direct copy failed, trying manual copy...");
      if (auto copied = copy_evtx_manually(source, destination); !copied) {
        // Some Windows versions share a log with no reader; the service itself can still export it.
        log_info("Manual copy failed, exporting the log...");
        // The channel name is the file name without its extension: "System.evtx" becomes "System".
        const std::wstring channel = fs::path(source.filename()).replace_extension().wstring();
        if (auto exported = export_log_(channel, destination); !exported) {
          // Keeps the reasons of the second and third way together; the reason of the plain copy
          // is not part of the text.
          const std::string failure = copied.error().text + "; export: " + exported.error().text;
          log_warning("Failed to copy EVTX file: " + name + " - " + failure);
          record("Failed to copy: " + name + " - " + failure);
          continue;
        }
      }
    }
    log_info("Successfully copied EVTX file: " + name);
  }

  return progress.send(TextKey::event_logs_done, 1.0f);
}

// The source is opened first, so one that cannot be opened leaves an existing destination
// untouched. The whole log is held in memory between reading and writing.
Result<void> copy_evtx_manually(const fs::path& source, const fs::path& destination) {
  VKT_TRY_ASSIGN(auto input, platform::SharedInputFile::open(source), "Failed to open source file: ");
  VKT_TRY_ASSIGN(auto output, platform::OutputFile::create(destination), "Failed to create destination file: ");
  VKT_TRY_ASSIGN(const auto content, input.read_all());
  return output.write(content);
}

}  // namespace vkt
