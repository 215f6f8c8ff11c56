#pragma once
// "Event Logs": the System, Application and HardwareEvents logs copied unchanged into "EVTX".
// A log the service holds open is read through a handle that shares it fully; when even that
// is refused, the running service exports the log's channel.
#include <functional>
#include <string_view>

#include "collector/collectors/collector.h"
#include "platform/files.h"

namespace vkt {

// "System32\winevt\Logs" in the Windows folder of this machine.
std::filesystem::path windows_event_log_folder();

class EventLogsCollector final : public CollectorBase {
 public:
  using FileCopy = platform::FileCopy;
  // Writes a channel ("System", ...) into an .evtx file; the Event Log API's EvtExportLog.
  using LogExport = std::function<Result<void>(std::wstring_view channel, const std::filesystem::path& to)>;

  // `plain_copy` is CopyFileExW unless a test needs a copy that Windows refuses and Wine does
  // not; `export_log` is the Event Log API unless a test chooses what the export answers.
  explicit EventLogsCollector(std::filesystem::path source_folder = windows_event_log_folder(),
                              FileCopy plain_copy = {}, LogExport export_log = {});

  Result<void> collect(const std::filesystem::path& output, const ProgressSender& progress) override;
  std::string name() const override { return "Event Logs"; }
  TextKey collecting_key() const override { return TextKey::collecting_event_logs; }

 private:
  std::filesystem::path source_folder_;
  FileCopy plain_copy_;
  LogExport export_log_;
};

// Copies by reading the whole source, opened with read, write and delete sharing, and writing
// it into the destination (created or truncated).
Result<void> copy_evtx_manually(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vkt
