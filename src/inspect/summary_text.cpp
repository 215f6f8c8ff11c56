/*
 * Words an ArchiveSummary as a headline followed by labelled lines in a fixed order. Small helpers
 * turn sizes, times, the Windows version, the computer, commands and masking into phrases;
 * summary_text passes these to one Lines object, which aligns them and collects the output. Values
 * and the headline pass through printable inside Lines, so the helpers can join raw archive text
 * without escaping it themselves. Labels are not escaped and must not come from the archive.
 * take() moves the collected text out and so comes last.
 */
#include "inspect/summary_output.h"

#include <cstdio>

#include "platform/utf8.h"

namespace vkt::inspect {
namespace {

// Values start in column 18, counted from 0: two spaces of indent and 16 for the label.
constexpr size_t label_width = 16;

// "12.3 MB", "1.0 KB", "512 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  // 5242880 bytes become 5120 here, and one turn of the loop makes that 5 with the unit "MB",
  // printed as "5.0 MB". The loop stops at the last unit, so larger sizes stay in TB; the largest
  // possible, 16777216.0 TB, still fits the buffer.
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Everything printed comes from the archive: control characters (C0, DEL, C1) are shown as
// "\x1b", so no escape sequence reaches the terminal to hide or overwrite a line.
std::string printable(std::string_view text) {
  std::string out;
  // The test is on code points, not bytes: a C1 control takes two bytes in UTF-8, and bytes from
  // 0x80 to 0x9f also occur inside ordinary letters. Line breaks and tabs are escaped as well, so
  // a value with "\n" in it stays on its line as "\x0a".
  platform::utf8::for_each_sequence(platform::utf8_lossy(text), [&](long c, std::string_view bytes) {
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      // Code points that get here are below 0xa0, so two hex digits are enough: four characters
      // and the closing zero.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02lx", static_cast<unsigned long>(c));
      out += escaped;
    } else {
      out += bytes;
    }
    return true;
  });
  return out;
}

class Lines {
 public:
  // A labelled line; further values of the same label go on lines of their own below it.
  void add(std::string_view label, std::string_view value) {
    std::string line = "  " + std::string(label);
    // "Windows" with its indent is 9 characters and is padded to 18. A label too long for the
    // column still gets one space before its value.
    line.resize(std::max(line.size() + 1, label_width + 2), ' ');
    out_ += line + printable(value) + "\n";
  }
  // Indented to the column where add puts its values, so it belongs directly after an add or
  // another more.
  void more(std::string_view value) { out_ += std::string(label_width + 2, ' ') + printable(value) + "\n"; }
  // `none` is the wording for an empty list, so the label appears in either case.
  void list(std::string_view label, const std::vector<std::string>& values, std::string_view none) {
    if (values.empty()) return add(label, none);
    add(label, values.front());
    for (size_t i = 1; i < values.size(); ++i) more(values[i]);
  }
  void raw(std::string_view text) { out_ += printable(text) + "\n"; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string or_unknown(const std::optional<std::string>& value) { return value ? *value : "unknown"; }

// Gives for example "10.0 build 19045, x64, elevated; Microsoft Windows 10 Pro". Major and minor
// are shown only together; a build without them starts the text as "build 19045". An unknown
// architecture is named as unknown, while an unknown elevation or system name is left out.
std::string windows_text(const ArchiveSummary& s) {
  std::string text;
  if (s.windows_major && s.windows_minor)
    text = std::to_string(*s.windows_major) + "." + std::to_string(*s.windows_minor);
  if (s.windows_build) text += (text.empty() ? "build " : " build ") + std::to_string(*s.windows_build);
  if (text.empty()) text = "version unknown";
  text += ", " + (s.architecture ? *s.architecture : std::string("architecture unknown"));
  if (s.elevated) text += *s.elevated ? ", elevated" : ", not elevated";
  if (s.os_name) text += "; " + *s.os_name;
  return text;
}

// Gives for example "Dell Inc. XPS 15 9560, memory 16,287 MB"; a model without a manufacturer gets
// no leading space.
std::string computer_text(const ArchiveSummary& s) {
  std::string text;
  if (s.manufacturer) text = *s.manufacturer;
  if (s.model) text += (text.empty() ? "" : " ") + *s.model;
  if (text.empty()) text = "model unknown";
  return text + ", memory " + or_unknown(s.memory);
}

// Arguments are joined by spaces without quoting: the line is for reading, not for running again.
std::string command_text(const ManifestCommand& c) {
  std::string text = c.program;
  for (const auto& argument : c.arguments) text += " " + argument;
  // Tested before the exit code, so that a command stopped at its limit is not reported as one
  // that could not be started when it has no exit code.
  if (c.timed_out) return text + ": ran into its time limit after " + seconds_text(c.seconds);
  if (!c.exit_code) {
    text += ": could not be started";
    if (c.error) text.append(": ").append(*c.error);
    return text;
  }
  return text + ": exit code " + std::to_string(*c.exit_code) + " after " + seconds_text(c.seconds);
}

// "masked (standard, chosen by build), key 3f9a2c81d0e4b7a5, 21 values: 3 user, 2 host; 120
// entries masked, 3 packed as they are": the kinds of none left out.
std::string masking_text(const ManifestPrivacy& p) {
  const std::string chosen = " (" + p.level + ", chosen by " + p.source + ")";
  if (!p.masking) return "not masked" + chosen;
  const ManifestMasking& m = *p.masking;
  std::string text = "masked" + chosen + ", key " + m.key + ", " + std::to_string(m.value_total) + " values";
  // The first kind printed follows a colon, later ones a comma. When all counts are 0 the colon
  // never appears and the text goes straight on to the semicolon.
  const char* separator = ": ";
  for (const auto& kind : m.values) {
    if (kind.count == 0) continue;
    text.append(separator).append(std::to_string(kind.count)).append(" ").append(kind.name);
    separator = ", ";
  }
  return text + "; " + std::to_string(m.masked_entries) + " entries masked, " + std::to_string(m.scanned_entries) +
         " packed as they are";
}

// Three layers are opened in turn: the summary, the record in it, and the result of reading that
// record. Each test guards the dereference after it, so their order matters.
void add_privacy(Lines& lines, const std::optional<PrivacySummary>& privacy) {
  constexpr std::string_view label = "Privacy";
  if (!privacy) return lines.add(label, "not recorded (no manifest)");
  if (!privacy->record) return lines.add(label, "not recorded (an older package)");
  if (!*privacy->record) return lines.add(label, "not readable: " + privacy->record->error().text);
  const ManifestPrivacy& p = **privacy->record;
  lines.add(label, masking_text(p));
  if (!p.masking) return;
  const auto& listed = p.masking->scanned_only;
  for (const auto& entry : listed) lines.more("packed as it is: " + entry.name + " (" + entry.status + ")");
  // Both numbers are unsigned, so the count must be no less than the number listed. With 25 in all
  // and 20 listed, the last line speaks of 5 more.
  if (const size_t left_out = privacy->scanned_only_count - listed.size(); left_out > 0)
    lines.more("\u2026 and " + std::to_string(left_out) + " more packed as they are");
}

}  // namespace

std::string summary_text(const ArchiveSummary& s) {
  Lines lines;
  const bool ok = s.problems.empty() && s.unsupported.empty();
  // The parenthesis opened here is closed by either branch below. Only an archive that is OK gets
  // the statement about its checks.
  std::string head = s.name + ": " + (ok ? "OK" : "PROBLEMS") + " (" + std::to_string(s.entry_count) +
                     " entries, " + size_text(s.size);
  if (ok)
    head += s.has_manifest ? ", every entry's CRC and size checked, consistent with manifest.json)"
                           : ", every entry's CRC and size checked)";
  else
    head += ")";
  lines.raw(head);
  for (const auto& problem : s.problems) lines.add("Problem", problem);
  for (const auto& what : s.unsupported) lines.add("Unsupported", what);
  for (const auto& remark : s.remarks) lines.add("Remark", remark);
  if (s.seal)
    lines.add("Sealed", "age v1 for " + std::to_string(s.seal->stanzas) + " recipient(s), its " +
                            std::to_string(s.seal->chunks) + " chunk(s) checked; the ZIP inside " +
                            size_text(s.seal->zip_size));
  if (!s.has_manifest) lines.add("Manifest", "none: made before manifest.json existed; facts from the entries");

  std::string made_by = s.program ? *s.program + " " + or_unknown(s.version) : "unknown program and version";
  if (s.language) made_by += ", language " + *s.language;
  lines.add("Made by", made_by);
  std::string when;
  // A recorded start is preferred; otherwise the time is worked out from the timestamp. The raw
  // timestamp is added in both cases, even if it could not be converted.
  if (s.started) when = *s.started + (s.ended ? " to " + *s.ended : "");
  else if (s.timestamp) when = utc_text(*s.timestamp).value_or("unknown");
  else when = "unknown";
  if (s.timestamp) when += " (timestamp " + std::to_string(*s.timestamp) + ")";
  lines.add("When", when);
  lines.add("Windows", windows_text(s));
  lines.add("Computer", computer_text(s));

  std::vector<std::string> targets;
  for (const auto& t : s.targets)
    targets.push_back(t.key + " " + (t.version.empty() ? "(version unknown)" : t.version) + " in " +
                      t.install_location);
  lines.list("Targets", targets, "none listed");
  // The first test asks whether the answer is known, the second, with the star, what it is.
  lines.add("Maker's device", !s.device_detected ? "unknown" : *s.device_detected ? "detected" : "not detected");
  add_privacy(lines, s.privacy);

  // A missing list means that nothing was recorded, an empty one that no step failed; the two must
  // stay apart. The commands below follow the same rule.
  if (s.failed_steps) {
    std::vector<std::string> steps;
    for (const auto& step : *s.failed_steps) steps.push_back(step.name + ": " + step.error.value_or("failed"));
    lines.list("Failed steps", steps, "none");
  } else {
    lines.add("Failed steps", "not recorded (no manifest)");
  }
  if (s.failed_commands) {
    std::vector<std::string> commands;
    for (const auto& c : *s.failed_commands) commands.push_back(command_text(c));
    lines.list("Commands", commands, "all ended with exit code 0 within their time limits");
  } else {
    lines.add("Commands", "not recorded (no manifest)");
  }
  lines.list("Issues (" + std::to_string(s.issues.size()) + ")", s.issues, "none");

  std::vector<std::string> logs;
  for (const auto& log : s.event_logs) logs.push_back(log.name + " " + size_text(log.size));
  lines.list("Event logs", logs, "none");
  if (s.service_logs.empty()) lines.add("Service logs", "none");
  // Each log gets a labelled line of its own, with its lines placed below it.
  for (const auto& log : s.service_logs) {
    lines.add("Service log", log.entry + ": " + std::to_string(log.lines.size()) +
                                 " last error or warning line(s)");
    for (const auto& line : log.lines) lines.more(line);
  }
  if (s.extracted_to)
    lines.add("Extracted", std::to_string(s.extracted_files) + " file(s) to " + *s.extracted_to);
  return lines.take();
}

}  // namespace vkt::inspect
