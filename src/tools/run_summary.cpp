/*
 * Chooses and builds the last output of a run. With a successful outcome, a summary and a mode
 * other than quiet, closing_text gives either a block of text for a person or one "done" object
 * for a script; otherwise it falls back to outcome_line. The text shows sizes scaled and grouped
 * through size_text, while the JSON carries the plain integers.
 */
#include "tools/run_summary.h"

#include <cstdio>

#include "tools/event_lines.h"
#include "formats/json_writer.h"

namespace vkt {
namespace {

std::string with_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 has six left at i = 1
    // and three at i = 4, giving 1,234,567. The test for i > 0 keeps 123456 from starting with
    // one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string summary_lines(const ArchiveSummary& summary) {
  std::string text = "Archive: " + summary.path + "\n";
  text += "Size:    " + size_text(summary.size) + ", " + std::to_string(summary.entries) + " entries\n";
  if (summary.issues == 0)
    text += "Issues:  none\n";
  else
    text += "Issues:  " + std::to_string(summary.issues) + ", listed in skipped_files.txt inside the archive\n";
  text += "SHA-256: " + summary.sha256 + "\n";
  if (summary.masked) {
    text += "Masked:  " + std::to_string(summary.masked_values) + " personal values\n";
    if (!summary.masking_map.empty())
      text += "Map:     " + summary.masking_map + " (stays on this machine, to answer support's questions)\n";
  }
  return text + "Send this file to the support staff.\n";
}

std::string done_object(const ArchiveSummary& summary) {
  JsonObject done;
  done.string("event", "done")
      .string("archive", summary.path)
      .unsigned_integer("size", summary.size)
      .unsigned_integer("entries", summary.entries)
      .unsigned_integer("issues", summary.issues)
      .string("sha256", summary.sha256)
      .boolean("masked", summary.masked);
  // A script must read "masked" first: without masking these two keys are absent, and with it a
  // null map means that no path was given.
  if (summary.masked) {
    done.unsigned_integer("masked_values", summary.masked_values);
    if (summary.masking_map.empty())
      done.null("masking_map");
    else
      done.string("masking_map", summary.masking_map);
  }
  return std::move(done).text() + "\n";
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  const std::string exact = with_thousands(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < 1024) return exact;
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // 1234567 bytes start as 1205.6 KiB and one more division gives 1.2 MiB. The bound on unit stops
  // at TiB, so larger sizes just show a larger number there.
  for (; value >= 1024.0 && unit + 1 < std::size(units); ++unit) value /= 1024.0;
  char scaled[32];
  std::snprintf(scaled, sizeof scaled, "%.1f %s", value, units[unit]);
  return std::string(scaled) + " (" + exact + ")";
}

std::string closing_text(const Result<std::string>& outcome, const std::optional<ArchiveSummary>& summary,
                         OutputMode mode) {
  // Checked before the summary is dereferenced below; a successful run without a summary still
  // prints its archive path.
  if (!outcome || !summary || mode == OutputMode::quiet) return outcome_line(outcome, mode);
  return mode == OutputMode::json ? done_object(*summary) : summary_lines(*summary);
}

}  // namespace vkt
