#pragma once
// "manifest.json", the last entry of every archive: which program made it and where, what was
// found, how each step and each Windows program went, and every entry before it with its size
// and CRC-32, so that the support staff read how the collection went, not only what it
// gathered. It holds no password and no secret; its paths are the ones the reports show.
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "collector/entry_masking.h"
#include "collector/run_record.h"
#include "platform/windows_version.h"
#include "formats/utc_time.h"
#include "zip/zip_writer.h"

namespace vkt {

// The version of the manifest's layout; a reader that meets a larger one knows fields may have
// been added.
inline constexpr int manifest_format = 1;

struct ManifestTarget {
  std::string key;
  std::string version;
  std::string install_location;  // cleaned, as "installlocation.txt" has it; empty when unknown
};

// How the package's personal data was masked: never an original value, never the map.
struct ManifestPrivacy {
  std::string level;   // "standard" or "off"
  std::string source;  // what chose it: "build", "policy" or "command line"
  std::string key;     // the key's identifier, a hash of it; empty when nothing was masked
  MaskingTally tally;  // of the entries before the manifest
};

// What the run knows when its archive is packed.
struct ManifestRun {
  std::string program;  // "VKTTools.exe" or "vkt-collect.exe"
  std::string version;
  std::string language;
  long long timestamp = 0;  // the one in the archive's name
  std::chrono::system_clock::time_point started;
  platform::WindowsVersion windows;
  bool elevated = false;
  // The desktop and profile were the interactive user's, not those of the user the program ran as.
  bool profile_of_other_user = false;
  std::vector<ManifestTarget> targets;
  bool device_detected = false;
  ManifestPrivacy privacy;
  std::vector<StepRecord> steps;
  std::vector<CommandRecord> commands;
  std::vector<std::string> issues;
};

// The manifest's text: one JSON object, members in the agreed order.
std::string manifest_json(const ManifestRun& run, std::chrono::system_clock::time_point ended,
                          std::span<const zip::WrittenEntry> entries);

// The programs' version, the same as `vkt-collect --version` and the window's version resource.
std::string program_version();

}  // namespace vkt
