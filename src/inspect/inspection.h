#pragma once
// One archive read through: every entry (folders too) decrypted, inflated and checked against
// its local header and the central directory's CRC-32 and size, after the entries' data have
// been seen to lie apart (overlapping entries are refused unread), the entries checked against "manifest.json", and what the
// summary needs kept on the way (the small text entries, the service logs' last notable lines).
// Nothing here stops at the first fault: each one becomes a problem that names it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect/manifest.h"
#include "seal/age_keys.h"
#include "zip/zip_directory.h"

namespace vkt::inspect {

struct ServiceLog {
  std::string entry;   // "Kelvorne/service.log"
  std::string target;  // "Kelvorne"
  std::vector<std::string> lines;
};

// A sealed package: the seal, opened and every chunk checked, around the ZIP.
struct SealFacts {
  size_t stanzas = 0;  // recipients it was sealed to
  std::uint64_t chunks = 0;
  std::uint64_t zip_size = 0;
};

struct Inspection {
  std::filesystem::path archive;
  std::uint64_t file_size = 0;
  std::optional<SealFacts> seal;
  std::vector<zip::DirectoryEntry> entries;  // empty when the directory could not be read
  bool has_manifest = false;
  std::optional<Manifest> manifest;  // when present and readable
  std::map<std::string, std::string> texts;  // the small text entries the summary reads
  std::vector<ServiceLog> service_logs;
  std::vector<std::string> problems;  // empty: read whole and consistent
  // What this reader does not read (a method, strong encryption, a split archive): not damage,
  // but the archive is not checked whole either.
  std::vector<std::string> unsupported;
  // What other readers accept and this one notes: bytes before or after the archive.
  std::vector<std::string> remarks;
  // With extraction: where, how many files, or why nothing was written.
  std::optional<std::filesystem::path> extracted_to;
  size_t extracted_files = 0;

  bool consistent() const { return problems.empty() && unsupported.empty(); }
};

struct InspectOptions {
  std::string password;
  std::optional<std::filesystem::path> extract_to;
  // The keys that may open a sealed package; none: a sealed package is named as such, unread.
  std::vector<seal::Identity> identities;
};

Inspection inspect_archive(const std::filesystem::path& archive, const InspectOptions& options);

// The text entries the summary reads, at the archive's root.
inline constexpr std::string_view install_locations_name = "installlocation.txt";
inline constexpr std::string_view skipped_files_name = "skipped_files.txt";
inline constexpr std::string_view system_info_name = "SystemInfo.txt";

}  // namespace vkt::inspect
