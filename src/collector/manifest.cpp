/*
 * Turns the record of a run and the list of written zip entries into the manifest's JSON text.
 * `manifest_json` chains the fields onto one object, whose nested sections come finished from the
 * helpers above it. The entry list, which can be very long, is instead filled in by a callback.
 */
#include "collector/manifest.h"

#include "formats/json_writer.h"

namespace vkt {
namespace {

// `ok` leaves the switch for the shared return at the end, so a value outside the three would read
// "ok" too. Without a default label, compilers can warn when a new outcome is not handled.
const char* outcome_text(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::failed:
      return "failed";
    case StepOutcome::skipped:
      return "skipped";
    case StepOutcome::ok:
      break;
  }
  return "ok";
}

JsonObject windows_object(const ManifestRun& run) {
  return JsonObject()
      .unsigned_integer("major", run.windows.major)
      .unsigned_integer("minor", run.windows.minor)
      .unsigned_integer("build", run.windows.build)
      .string("architecture", run.windows.architecture)
      .boolean("elevated", run.elevated)
      .boolean("profile_of_other_user", run.profile_of_other_user);
}

JsonArray targets_array(const ManifestRun& run) {
  JsonArray targets;
  for (const auto& target : run.targets)
    targets.add(JsonObject()
                    .string("key", target.key)
                    .string("version", target.version)
                    .string("install_location", target.install_location));
  return targets;
}

JsonArray steps_array(const ManifestRun& run) {
  JsonArray steps;
  for (const auto& step : run.steps) {
    JsonObject object;
    object.string("name", step.name).number("seconds", step.seconds).string("outcome", outcome_text(step.outcome));
    // The "error" key exists only for failed steps, so a reader of the manifest has to treat it as
    // optional.
    if (step.outcome == StepOutcome::failed) object.string("error", step.error);
    steps.add(object);
  }
  return steps;
}

JsonArray commands_array(const ManifestRun& run) {
  JsonArray commands;
  for (const auto& command : run.commands) {
    JsonArray arguments;
    // Each argument stays an element of its own, so one that contains spaces keeps its bounds.
    for (const auto& argument : command.arguments) arguments.add(argument);
    JsonObject object;
    object.string("program", command.program).array("arguments", arguments);
    // A command that has no exit code gets an explicit null, so the key is there either way;
    // "error" below is left out when empty.
    if (command.exit_code)
      object.unsigned_integer("exit_code", *command.exit_code);
    else
      object.null("exit_code");
    object.number("seconds", command.seconds).boolean("timed_out", command.timed_out);
    if (!command.error.empty()) object.string("error", command.error);
    commands.add(object);
  }
  return commands;
}

JsonObject privacy_object(const ManifestPrivacy& privacy) {
  JsonObject object;
  object.string("level", privacy.level).string("source", privacy.source);
  // With no key the object ends after level and source: the counts are absent rather than written
  // as zeros.
  if (privacy.key.empty()) return object;
  JsonObject values;
  // The index is cast to a kind and also picks its count, so the enumerators must run from 0
  // without gaps, in the order of `counts`.
  for (std::size_t kind = 0; kind < privacy::kind_count; ++kind)
    values.unsigned_integer(privacy::kind_name(static_cast<privacy::Kind>(kind)), privacy.tally.counts[kind]);
  JsonArray unmasked;
  // An entry that holds 3 values gets the status "not masked: 3 values". Its name can be written
  // as it stands, since the tally carries it already masked.
  for (const auto& entry : privacy.tally.unmasked)
    unmasked.add(JsonObject().string("name", entry.name).string(
        "status", "not masked: " + std::to_string(entry.values) + " values"));
  return object.string("key", privacy.key)
      .object("values", values)
      .object("entries", JsonObject()
                             .unsigned_integer("masked", privacy.tally.masked)
                             .unsigned_integer("scanned", privacy.tally.scanned))
      .array("scanned_only", unmasked);
}

// The manifest's length, roughly: for tens of thousands of entries it is megabytes, which are
// best allocated once.
std::size_t estimated_size(const ManifestRun& run, std::span<const zip::WrittenEntry> entries) {
  // The 16 KiB stand for everything but entries and issues, and the 56 bytes for the keys, numbers
  // and punctuation around a name. 10,000 entries with 40-byte names give 16,384 + 960,000 =
  // 976,384 bytes. It is only used to reserve space, so it need not be exact.
  std::size_t size = 16 * 1024;
  for (const auto& entry : entries) size += entry.name.size() + 56;
  for (const auto& issue : run.issues) size += issue.size() + 8;
  return size;
}

}  // namespace

std::string program_version() { return VKT_VERSION; }

// `entries` brings the sizes and checksums of what was written, so the call has to come after the
// packing of those entries; one written later is not listed.
std::string manifest_json(const ManifestRun& run, std::chrono::system_clock::time_point ended,
                          std::span<const zip::WrittenEntry> entries) {
  JsonArray issues;
  for (const auto& issue : run.issues) issues.add(issue);
  JsonObject manifest;
  manifest.reserve(estimated_size(run, entries))
      .integer("format", manifest_format)
      .string("program", run.program)
      .string("version", run.version)
      .string("language", run.language)
      .integer("timestamp", run.timestamp)
      .string("started", iso8601_utc(run.started))
      .string("ended", iso8601_utc(ended))
      .object("windows", windows_object(run))
      .array("targets", targets_array(run))
      .boolean("device_detected", run.device_detected)
      .object("privacy", privacy_object(run.privacy))
      .array("steps", steps_array(run))
      .array("commands", commands_array(run))
      .array("entries",
             [&](JsonArray& listed) {
               for (const auto& entry : entries)
                 listed.add(JsonObject().string("name", entry.name).unsigned_integer("size", entry.size).unsigned_integer(
                     "crc32", entry.crc32));
             })
      .array("issues", issues);
  // The object is given up as an rvalue here, so no field may be added after this.
  return std::move(manifest).text();
}

}  // namespace vkt
