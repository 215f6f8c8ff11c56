/*
 * Builds a JsonValue tree from an ArchiveSummary and writes it out as text. Helpers turn optional
 * values, string lists, failed steps, failed commands and the privacy record into values of their
 * own, and summary_json sets these into one object in a fixed order. The helpers share no state
 * and leave the summary unchanged. A missing optional becomes null, while a list that was recorded
 * but is empty becomes an empty array, so a reader can tell "not known" from "none".
 */
#include "inspect/summary_output.h"

#include "inspect/json_value.h"

namespace vkt::inspect {
namespace {

// A std::int64_t goes through JsonValue::number, other types through JsonValue's constructor. The
// match is exact: an optional of another integer type would take the second way. The branch is
// chosen at compile time, so the other one need not compile for T.
template <class T>
JsonValue optional_value(const std::optional<T>& value) {
  if (!value) return {};
  if constexpr (std::is_same_v<T, std::int64_t>) return JsonValue::number(*value);
  else return JsonValue(*value);
}

JsonValue strings(const std::vector<std::string>& values) {
  JsonValue::Array items;
  for (const auto& value : values) items.emplace_back(value);
  return items;
}

// Null when the steps were not recorded, [] when they were and none failed. A step without an
// error text keeps its "error" member, as null.
JsonValue steps(const std::optional<std::vector<ManifestStep>>& steps) {
  if (!steps) return {};
  JsonValue::Array items;
  for (const auto& step : *steps)
    items.emplace_back(JsonValue::Object{{"name", step.name},
                                         {"outcome", step.outcome},
                                         {"error", optional_value(step.error)},
                                         {"seconds", JsonValue::number(step.seconds)}});
  return items;
}

// The arguments stay an array, so one that contains spaces remains whole, unlike in the joined
// line of the text summary. A command without an exit code gets null there, not 0.
JsonValue commands(const std::optional<std::vector<ManifestCommand>>& commands) {
  if (!commands) return {};
  JsonValue::Array items;
  for (const auto& c : *commands)
    items.emplace_back(JsonValue::Object{{"program", c.program},
                                         {"arguments", strings(c.arguments)},
                                         {"exit_code", optional_value(c.exit_code)},
                                         {"seconds", JsonValue::number(c.seconds)},
                                         {"timed_out", c.timed_out},
                                         {"error", optional_value(c.error)}});
  return items;
}

// `scanned_only_count` is passed in because m.scanned_only may list fewer entries than there are:
// with 20 listed and a count of 25, a reader can tell that 5 are left out.
JsonValue masking(const ManifestMasking& m, size_t scanned_only_count) {
  JsonValue::Object values;
  // Kinds with a count of 0 are written too; the text summary skips them.
  for (const auto& kind : m.values) values.emplace_back(kind.name, JsonValue::number(kind.count));
  JsonValue::Array scanned_only;
  for (const auto& entry : m.scanned_only)
    scanned_only.emplace_back(JsonValue::Object{{"name", entry.name}, {"status", entry.status}});
  return JsonValue::Object{
      {"key", m.key},
      {"values", std::move(values)},
      {"entries", JsonValue::Object{{"masked", JsonValue::number(m.masked_entries)},
                                    {"scanned", JsonValue::number(m.scanned_entries)}}},
      {"scanned_only", std::move(scanned_only)},
      {"scanned_only_count", JsonValue::number(static_cast<std::uint64_t>(scanned_only_count))}};
}

// Null without a record; "problem" says why a record cannot be read, and nothing else is known then.
JsonValue privacy(const std::optional<PrivacySummary>& privacy) {
  // Both a missing summary and a missing record end as null here; the text summary words the two
  // differently.
  if (!privacy || !privacy->record) return {};
  // This unwraps the optional alone: `record` is still a result that may hold an error, which the
  // next test asks about.
  const auto& record = *privacy->record;
  if (!record)
    return JsonValue::Object{{"problem", record.error().text}, {"level", {}}, {"source", {}}, {"masking", {}}};
  // Here "problem" is null and the other members are filled. A null "masking" beside a known level
  // means that the archive was not masked.
  return JsonValue::Object{
      {"problem", {}},
      {"level", record->level},
      {"source", record->source},
      {"masking", record->masking ? masking(*record->masking, privacy->scanned_only_count) : JsonValue()}};
}

}  // namespace

std::string summary_json(const ArchiveSummary& s) {
  JsonValue::Array targets, event_logs, service_logs;
  for (const auto& t : s.targets)
    targets.emplace_back(JsonValue::Object{
        {"key", t.key}, {"version", t.version}, {"install_location", t.install_location}});
  for (const auto& log : s.event_logs)
    event_logs.emplace_back(JsonValue::Object{{"name", log.name}, {"size", JsonValue::number(log.size)}});
  for (const auto& log : s.service_logs)
    service_logs.emplace_back(
        JsonValue::Object{{"entry", log.entry}, {"target", log.target}, {"lines", strings(log.lines)}});

  // "ok" follows the same rule as the headline of the text summary: problems and unsupported
  // features count against it, remarks do not. "extracted_files" is written even when
  // "extracted_to" is null.
  const JsonValue document = JsonValue::Object{
      {"archive", s.archive},
      {"name", s.name},
      {"size", JsonValue::number(s.size)},
      {"entries", JsonValue::number(static_cast<std::uint64_t>(s.entry_count))},
      {"ok", s.problems.empty() && s.unsupported.empty()},
      {"problems", strings(s.problems)},
      {"unsupported", strings(s.unsupported)},
      {"remarks", strings(s.remarks)},
      {"sealed", s.seal ? JsonValue(JsonValue::Object{{"recipients", JsonValue::number(static_cast<std::uint64_t>(s.seal->stanzas))},
                                                      {"chunks", JsonValue::number(s.seal->chunks)},
                                                      {"zip_size", JsonValue::number(s.seal->zip_size)}})
                        : JsonValue()},
      {"manifest", s.has_manifest},
      {"program", optional_value(s.program)},
      {"version", optional_value(s.version)},
      {"language", optional_value(s.language)},
      {"timestamp", optional_value(s.timestamp)},
      {"started", optional_value(s.started)},
      {"ended", optional_value(s.ended)},
      {"windows", JsonValue::Object{{"major", optional_value(s.windows_major)},
                                    {"minor", optional_value(s.windows_minor)},
                                    {"build", optional_value(s.windows_build)},
                                    {"architecture", optional_value(s.architecture)},
                                    {"elevated", optional_value(s.elevated)},
                                    {"name", optional_value(s.os_name)}}},
      {"computer", JsonValue::Object{{"manufacturer", optional_value(s.manufacturer)},
                                     {"model", optional_value(s.model)},
                                     {"memory", optional_value(s.memory)}}},
      {"targets", std::move(targets)},
      {"device_detected", optional_value(s.device_detected)},
      {"privacy", privacy(s.privacy)},
      {"failed_steps", steps(s.failed_steps)},
      {"failed_commands", commands(s.failed_commands)},
      {"issues", strings(s.issues)},
      {"event_logs", std::move(event_logs)},
      {"service_logs", std::move(service_logs)},
      {"extracted_to", optional_value(s.extracted_to)},
      {"extracted_files", JsonValue::number(static_cast<std::uint64_t>(s.extracted_files))},
  };
  return document.text();
}

}  // namespace vkt::inspect
