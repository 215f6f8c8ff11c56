#pragma once
// "manifest.json", the last entry of an archive: what the collecting program says about the run
// and about every entry before it (format 1). Read strictly: every field of the format must be
// there with its type; an error names the field. The privacy record, which older packages lack,
// is read on its own.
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

// A count by name: the values masked of one kind ("user", "ipv4").
struct ManifestCount {
  std::string name;
  std::uint64_t count = 0;
};

// An entry packed as it is (a database, an image) that holds values it carries out unmasked.
struct ManifestScannedOnly {
  std::string name;
  std::string status;  // "not masked: 4 values"
};

// What was masked, in a package where something was.
struct ManifestMasking {
  std::string key;                    // the masking key's identifier, a hash of the key
  std::vector<ManifestCount> values;  // by kind, in the manifest's order, those of none too
  std::uint64_t value_total = 0;      // of all kinds: the reader refuses counts that pass 64 bits
  std::uint64_t masked_entries = 0;
  std::uint64_t scanned_entries = 0;  // packed as they are, only counted
  std::vector<ManifestScannedOnly> scanned_only;
};

// How the package's personal data was masked.
struct ManifestPrivacy {
  std::string level;   // "standard", "off"
  std::string source;  // what chose it: "build", "policy" or "command line"
  std::optional<ManifestMasking> masking;  // none when nothing was masked
};

// The kinds of values a privacy record may count: far more than the masking has, so that a longer
// list is refused rather than printed.
inline constexpr size_t max_privacy_kinds = 64;

struct Manifest {
  std::int64_t format = 0;
  std::string program, version, language;
  std::int64_t timestamp = 0;
  std::string started, ended;
  ManifestWindows windows;
  std::vector<ManifestTarget> targets;
  bool device_detected = false;
  // None in an older package, made before the manifest recorded it; an error (why it cannot be
  // read) for a record of the wrong shape, which leaves the rest of the manifest readable.
  std::optional<Result<ManifestPrivacy>> privacy;
  std::vector<ManifestStep> steps;
  std::vector<ManifestCommand> commands;
  std::vector<ManifestEntry> entries;
  std::vector<std::string> issues;
};

Result<Manifest> read_manifest(std::string_view text);

}  // namespace vkt::inspect
