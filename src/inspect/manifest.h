#pragma once
// "manifest.json", the last entry of an archive: what the collecting program says about the run
// and about every entry before it (format 1). Read strictly: every field of the format must be
// there with its type; an error names the field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vkt::inspect {

inline constexpr std::string_view manifest_name = "manifest.json";

struct ManifestWindows {
  std::int64_t major = 0, minor = 0, build = 0;
  std::string architecture;  // "x64", "x86", "arm64" or "unknown"
  bool elevated = false;
};

struct ManifestTarget {
  std::string key, version, install_location;
};

struct ManifestStep {
  std::string name;
  double seconds = 0;
  std::string outcome;  // "ok", "failed" or "skipped"
  std::optional<std::string> error;
};

struct ManifestCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::int64_t> exit_code;  // none: not started, or ended at its time limit
  double seconds = 0;
  bool timed_out = false;
  std::optional<std::string> error;  // why it could not be started
};

struct ManifestEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

struct Manifest {
  std::int64_t format = 0;
  std::string program, version, language;
  std::int64_t timestamp = 0;
  std::string started, ended;
  ManifestWindows windows;
  std::vector<ManifestTarget> targets;
  bool device_detected = false;
  std::vector<ManifestStep> steps;
  std::vector<ManifestCommand> commands;
  std::vector<ManifestEntry> entries;
  std::vector<std::string> issues;
};

Result<Manifest> read_manifest(std::string_view text);

}  // namespace vkt::inspect
