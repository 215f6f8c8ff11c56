#pragma once
// What support staff want to know first about an archive, gathered from an inspection: from
// "manifest.json" where the archive has one, otherwise from the entries themselves (the archive's
// name, "installlocation.txt", "SystemInfo.txt"). A fact the archive does not tell stays empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/inspection.h"

namespace vkt::inspect {

struct SummaryTarget {
  std::string key, version, install_location;
};

struct EventLogFile {
  std::string name;
  std::uint64_t size = 0;
};

// The entries packed as they are that a summary lists; the others it counts.
inline constexpr size_t max_listed_scanned_only = 50;

// What a manifest tells of the masking of personal data.
struct PrivacySummary {
  // None: an older package, made before the manifest recorded it; an error: why the record
  // cannot be read. Its entries packed as they are: the first max_listed_scanned_only.
  std::optional<Result<ManifestPrivacy>> record;
  size_t scanned_only_count = 0;  // all of them
};

struct ArchiveSummary {
  std::string archive;       // as given
  std::string name;          // file name
  std::uint64_t size = 0;
  size_t entry_count = 0;
  bool has_manifest = false;
  std::vector<std::string> problems, unsupported, remarks;
  std::optional<SealFacts> seal;  // a sealed package, opened

  std::optional<std::string> program, version, language, started, ended;
  std::optional<std::int64_t> timestamp;

  std::optional<std::int64_t> windows_major, windows_minor, windows_build;
  std::optional<std::string> architecture;
  std::optional<bool> elevated;
  std::optional<std::string> os_name, manufacturer, model, memory;

  std::vector<SummaryTarget> targets;
  std::optional<bool> device_detected;
  std::optional<PrivacySummary> privacy;  // only a manifest tells
  // Only a manifest records steps and commands.
  std::optional<std::vector<ManifestStep>> failed_steps;
  std::optional<std::vector<ManifestCommand>> failed_commands;  // failed, not started or timed out
  std::vector<std::string> issues;
  std::vector<EventLogFile> event_logs;
  std::vector<ServiceLog> service_logs;

  std::optional<std::string> extracted_to;
  size_t extracted_files = 0;
};

ArchiveSummary summarize(const Inspection& inspection);

// "2026-12-16T19:20:00Z" for a time in seconds since 1970; nothing for one the system clock
// cannot hold (an archive's name may carry any number).
std::optional<std::string> utc_text(std::int64_t seconds);

}  // namespace vkt::inspect
