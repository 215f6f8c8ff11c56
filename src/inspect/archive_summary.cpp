/*
 * Condenses an inspection into the facts a summary shows. Plain facts are copied first; the rest
 * comes from the manifest if it could be read, otherwise from the archive's name and the entries
 * for install locations and skipped files. The system report is read after either source, because
 * its Windows version and architecture only fill what is still empty. Names of event logs and
 * service logs are made valid UTF-8 on the way into the summary.
 */
#include "inspect/archive_summary.h"

#include <chrono>
#include <charconv>

#include "inspect/entry_paths.h"
#include "inspect/system_info_fields.h"
#include "inspect/text_lines.h"
#include "platform/utf8.h"
#include "formats/utc_time.h"

namespace vkt::inspect {
namespace {

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The pointer leads into inspection.texts, so it is good only while the inspection lives and that
// entry stays.
const std::string* text_entry(const Inspection& inspection, std::string_view name) {
  const auto found = inspection.texts.find(std::string(name));
  return found == inspection.texts.end() ? nullptr : &found->second;
}

// The archive's name tells the run's timestamp and whether the maker's device was seen:
// "VKT_<key>_<version>_<T>_<ins|uins>.zip", or "VKT_<versions>_<T>_<count>_mul_<ins|uins>.zip",
// either with "_<N>" before ".zip", and sealed with ".age" after it.
void read_archive_name(ArchiveSummary& summary) {
  std::string_view name = summary.name;
  if (name.ends_with(".zip.age")) name.remove_suffix(4);  // sealed
  if (!name.starts_with("VKT_") || !name.ends_with(".zip")) return;
  name.remove_suffix(4);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = name.find('_', start);
    // In the last round `end` is npos; the length is then far too large and substr cuts it at the
    // end of the name.
    parts.push_back(name.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // "…_uins_2.zip": the collector's name for a new archive when an earlier one of its name was
  // held open by another program.
  const auto is_number = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The number goes only when "ins" or "uins" stands before it:
  // VKT_kelvorne_3.4.1_1700000000_ins_2 loses its "2", and the parts can then be counted from the
  // end.
  if (parts.size() > 4 && is_number(parts.back()) && (parts[parts.size() - 2] == "ins" || parts[parts.size() - 2] == "uins"))
    parts.pop_back();
  if (parts.size() < 4) return;
  const std::string_view suffix = parts.back();
  if (suffix == "ins" || suffix == "uins") summary.device_detected = suffix == "ins";
  // Counted from the end, so the number of parts before the timestamp does not matter. In
  // VKT_kelvorne_3.4.1_1700000000_ins it is the second from last; in
  // VKT_3.4.1_1700000000_2_mul_ins, where the count and "mul" follow it, the fourth from last.
  const std::string_view t = parts[parts.size() - 2] == "mul" && parts.size() >= 5 ? parts[parts.size() - 4]
                                                                                    : parts[parts.size() - 2];
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole part has to be a number that fits 64 bits; otherwise the timestamp stays empty.
  if (error == std::errc{} && end == t.data() + t.size()) summary.timestamp = value;
}

// "kelvorne: C:\Program Files\Kelvorne" followed by "Version: 3.4.1", per installed target.
std::vector<SummaryTarget> read_install_locations(std::string_view text) {
  std::vector<SummaryTarget> targets;
  for_each_line(text, [&](std::string_view line) {
    // A version line belongs to the target read last, so the order of the lines matters.
    if (line.starts_with("Version: ") && !targets.empty()) {
      targets.back().version = line.substr(9);
      return;
    }
    // The first colon followed by a space ends the key; the one in "C:\" has no space after it, so
    // the path stays whole.
    const size_t colon = line.find(": ");
    if (colon != std::string_view::npos)
      targets.push_back({std::string(line.substr(0, colon)), {}, std::string(line.substr(colon + 2))});
  });
  return targets;
}

PrivacySummary privacy_summary(const std::optional<Result<ManifestPrivacy>>& record) {
  PrivacySummary privacy{record};
  // With no record, an unreadable one or one without masking there is nothing to count, and the
  // record is passed on as it is.
  if (!record || !*record || !(*record)->masking) return privacy;
  auto& listed = (*privacy.record)->masking->scanned_only;
  // Counted before the list is cut: 120 entries give a count of 120 and a list of 50. The cut is
  // made in the summary's copy, and the manifest keeps its full list.
  privacy.scanned_only_count = listed.size();
  if (listed.size() > max_listed_scanned_only) listed.resize(max_listed_scanned_only);
  return privacy;
}

void from_manifest(ArchiveSummary& summary, const Manifest& m) {
  summary.program = m.program;
  summary.version = m.version;
  summary.language = m.language;
  summary.timestamp = m.timestamp;
  summary.started = m.started;
  summary.ended = m.ended;
  summary.windows_major = m.windows.major;
  summary.windows_minor = m.windows.minor;
  summary.windows_build = m.windows.build;
  summary.architecture = m.windows.architecture;
  summary.elevated = m.windows.elevated;
  for (const auto& t : m.targets) summary.targets.push_back({t.key, t.version, t.install_location});
  summary.device_detected = m.device_detected;
  summary.privacy = privacy_summary(m.privacy);
  // The list is created even if nothing failed, so an empty list means no failures and an absent
  // one means nothing was recorded. The same holds for the commands below.
  auto& steps = summary.failed_steps.emplace();
  for (const auto& step : m.steps)
    if (step.outcome == "failed") steps.push_back(step);
  auto& commands = summary.failed_commands.emplace();
  for (const auto& command : m.commands)
    if (command.timed_out || !command.exit_code || *command.exit_code != 0) commands.push_back(command);
  summary.issues = m.issues;
}

void from_system_info(ArchiveSummary& summary, std::string_view text) {
  const SystemInfoFields fields = read_system_info(text);
  summary.os_name = non_empty(fields.os_name);
  summary.manufacturer = non_empty(fields.manufacturer);
  summary.model = non_empty(fields.model);
  summary.memory = non_empty(fields.memory);
  // The manifest's figures come from the system itself; the report's only stand in for them.
  if (!summary.windows_build) {
    // The build number decides for all three, so the version is not pieced together from two
    // sources.
    summary.windows_major = fields.major;
    summary.windows_minor = fields.minor;
    summary.windows_build = fields.build;
  }
  if (!summary.architecture) summary.architecture = non_empty(fields.architecture);
}

}  // namespace

std::optional<std::string> utc_text(std::int64_t seconds) {
  using namespace std::chrono;
  // The range is checked in whole seconds before the conversion, because turning a larger number
  // into the clock's finer ticks would overflow.
  constexpr auto most = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
  if (seconds > most || seconds < -most) return std::nullopt;
  return iso8601_utc(system_clock::time_point(std::chrono::seconds(seconds)));
}

ArchiveSummary summarize(const Inspection& inspection) {
  ArchiveSummary summary;
  summary.archive = utf8_from_path(inspection.archive);
  summary.name = utf8_from_path(inspection.archive.filename());
  summary.size = inspection.file_size;
  summary.entry_count = inspection.entries.size();
  summary.has_manifest = inspection.has_manifest;
  summary.problems = inspection.problems;
  summary.unsupported = inspection.unsupported;
  summary.remarks = inspection.remarks;
  summary.seal = inspection.seal;

  if (inspection.manifest) {
    from_manifest(summary, *inspection.manifest);
  } else {
    read_archive_name(summary);
    if (const auto* text = text_entry(inspection, install_locations_name))
      summary.targets = read_install_locations(*text);
    if (const auto* text = text_entry(inspection, skipped_files_name)) summary.issues = lines_of(*text);
  }
  if (const auto* text = text_entry(inspection, system_info_name)) from_system_info(summary, *text);

  for (const auto& entry : inspection.entries)
    if (entry.name.starts_with("EVTX/") && !entry.is_folder())
      summary.event_logs.push_back({platform::utf8_lossy(entry.name), entry.uncompressed});
  summary.service_logs = inspection.service_logs;
  // Changes the summary's copies only; the inspection keeps the names as the archive has them.
  for (auto& log : summary.service_logs) {
    log.entry = platform::utf8_lossy(log.entry);
    log.target = platform::utf8_lossy(log.target);
  }
  if (inspection.extracted_to) summary.extracted_to = utf8_from_path(*inspection.extracted_to);
  summary.extracted_files = inspection.extracted_files;
  return summary;
}

}  // namespace vkt::inspect
