/*
 * Parses the manifest into a JSON tree, then copies it field by field into the Manifest structs.
 * Fields pairs one JSON object with its path and offers typed getters; the read functions call
 * them in turn, and the first failure ends the read with an error naming that field. Nested
 * objects and array items get a Fields of their own with a longer path. The privacy record is the
 * exception, as its failure is stored in the result. The tree must outlive every Fields, while the
 * finished Manifest holds copies.
 */
#include "inspect/manifest.h"

#include <limits>

#include "inspect/json_reader.h"

namespace vkt::inspect {
namespace {

constexpr std::uint64_t uint64_max = std::numeric_limits<std::uint64_t>::max();

// One object of the manifest and the path that names it in errors ("windows", "steps[2]").
class Fields {
 public:
  // Does not check that the value is an object. Call is_object before the getters, or a value of
  // the wrong type is reported as having its members missing.
  Fields(const JsonValue& value, std::string path) : value_(value), path_(std::move(path)) {}

  Result<void> is_object() const {
    if (value_.object()) return {};
    return fail(path_.empty() ? std::string("the document is not an object") : problem({}, "is not an object"));
  }

  // A member that is null counts as present. Callers that allow null must test for it themselves;
  // the typed getters refuse it as the wrong type.
  Result<const JsonValue*> member(std::string_view key) const {
    const JsonValue* found = value_.find(key);
    if (!found) return fail(problem(key, "is missing"));
    return found;
  }

  Result<std::string> string(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    if (!v->string()) return fail(problem(key, "is not a string"));
    return *v->string();
  }
  // The number must be written as an integer: 3.0 and 1e2 are refused although their values are
  // whole.
  Result<std::int64_t> integer(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    const auto n = v->number() ? v->number()->as_signed() : std::nullopt;
    if (!n) return fail(problem(key, "is not an integer"));
    return *n;
  }
  Result<std::uint64_t> unsigned_integer(std::string_view key, std::uint64_t max) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    return unsigned_value(*v, key, max);
  }
  // Accepts integers too, but not a number outside the range of a double.
  Result<double> number(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    const auto n = v->number() ? v->number()->as_double() : std::nullopt;
    if (!n) return fail(problem(key, "is not a number"));
    return *n;
  }
  Result<bool> boolean(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    if (!v->boolean()) return fail(problem(key, "is not true or false"));
    return *v->boolean();
  }
  Result<std::vector<std::string>> strings(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    if (!v->array()) return fail(problem(key, "is not an array"));
    std::vector<std::string> out;
    for (const auto& item : *v->array()) {
      if (!item.string()) return fail(problem(key, "holds something that is not a string"));
      out.push_back(*item.string());
    }
    return out;
  }
  // Each item of the array `key`, read by `read_item` from its own Fields.
  template <class T, class Read>
  Result<std::vector<T>> objects(std::string_view key, Read read_item) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    if (!v->array()) return fail(problem(key, "is not an array"));
    std::vector<T> out;
    out.reserve(v->array()->size());
    for (size_t i = 0; i < v->array()->size(); ++i) {
      // The index, counted from 0, becomes part of the path, so a missing "name" in the second
      // step is reported as "steps[1].name".
      const Fields item((*v->array())[i], name(key) + "[" + std::to_string(i) + "]");
      // Checked before read_item runs, so a stray number in the array is reported as no object
      // rather than as lacking its first field.
      VKT_TRY(item.is_object());
      VKT_TRY_ASSIGN(T read, read_item(item));
      out.push_back(std::move(read));
    }
    return out;
  }
  // The result refers to the JSON tree and has its own path, so it does not depend on this Fields
  // staying alive.
  Result<Fields> object(std::string_view key) const {
    VKT_TRY_ASSIGN(const JsonValue* v, member(key));
    Fields inner(*v, name(key));
    VKT_TRY(inner.is_object());
    return inner;
  }
  // The members of the object `key`, each a count, in their order; at most `most` of them.
  Result<std::vector<ManifestCount>> counts(std::string_view key, size_t most) const {
    VKT_TRY_ASSIGN(const Fields counted, object(key));
    // object() above has already checked the type, so this pointer is not null. The members are
    // walked directly because their names are not known beforehand.
    const auto& members = *counted.value_.object();
    // Tested before the reserve, so an overlong list costs no further memory here.
    if (members.size() > most) return fail(problem(key, "holds more than " + std::to_string(most) + " members"));
    std::vector<ManifestCount> out;
    out.reserve(members.size());
    for (const auto& [member_name, value] : members) {
      VKT_TRY_ASSIGN(const std::uint64_t count, counted.unsigned_value(value, member_name, uint64_max));
      out.push_back({member_name, count});
    }
    return out;
  }

  // "\"windows.build\" is not an integer": the field named by its path, then what is wrong.
  std::string problem(std::string_view key, std::string_view what) const {
    std::string text = "\"";
    text += key.empty() ? path_ : name(key);
    text += "\" ";
    return text += what;
  }

 private:
  // One message covers every way to fail: no number, a negative one, a fraction, one beyond 64
  // bits or one above max, which is itself allowed.
  Result<std::uint64_t> unsigned_value(const JsonValue& v, std::string_view key, std::uint64_t max) const {
    const auto n = v.number() ? v.number()->as_unsigned() : std::nullopt;
    if (!n || *n > max) return fail(problem(key, "is not an integer from 0 to " + std::to_string(max)));
    return *n;
  }
  std::string name(std::string_view key) const {
    // The root has an empty path, so its members are named without a leading dot: "windows", then
    // "windows.build".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }
  const JsonValue& value_;
  std::string path_;
};

Result<ManifestWindows> read_windows(const Fields& f) {
  VKT_TRY_ASSIGN(const Fields w, f.object("windows"));
  ManifestWindows windows;
  VKT_TRY_ASSIGN(windows.major, w.integer("major"));
  VKT_TRY_ASSIGN(windows.minor, w.integer("minor"));
  VKT_TRY_ASSIGN(windows.build, w.integer("build"));
  VKT_TRY_ASSIGN(windows.architecture, w.string("architecture"));
  VKT_TRY_ASSIGN(windows.elevated, w.boolean("elevated"));
  return windows;
}

Result<ManifestTarget> read_target(const Fields& f) {
  ManifestTarget target;
  VKT_TRY_ASSIGN(target.key, f.string("key"));
  VKT_TRY_ASSIGN(target.version, f.string("version"));
  VKT_TRY_ASSIGN(target.install_location, f.string("install_location"));
  return target;
}

Result<ManifestStep> read_step(const Fields& f) {
  ManifestStep step;
  VKT_TRY_ASSIGN(step.name, f.string("name"));
  VKT_TRY_ASSIGN(step.seconds, f.number("seconds"));
  VKT_TRY_ASSIGN(step.outcome, f.string("outcome"));
  // Only a missing "error" is acceptable. Once the member is there it must be a string, so null
  // fails the whole read.
  if (f.member("error")) {
    VKT_TRY_ASSIGN(step.error, f.string("error"));
  }
  return step;
}

Result<ManifestCommand> read_command(const Fields& f) {
  ManifestCommand command;
  VKT_TRY_ASSIGN(command.program, f.string("program"));
  VKT_TRY_ASSIGN(command.arguments, f.strings("arguments"));
  VKT_TRY_ASSIGN(const JsonValue* exit_code, f.member("exit_code"));
  // The member itself must be there; null is the accepted way to say there is no exit code and
  // leaves the optional empty.
  if (!exit_code->is_null()) {
    VKT_TRY_ASSIGN(command.exit_code, f.integer("exit_code"));
  }
  VKT_TRY_ASSIGN(command.seconds, f.number("seconds"));
  VKT_TRY_ASSIGN(command.timed_out, f.boolean("timed_out"));
  if (f.member("error")) {
    VKT_TRY_ASSIGN(command.error, f.string("error"));
  }
  return command;
}

Result<ManifestEntry> read_entry(const Fields& f) {
  ManifestEntry entry;
  VKT_TRY_ASSIGN(entry.name, f.string("name"));
  VKT_TRY_ASSIGN(entry.size, f.unsigned_integer("size", uint64_max));
  // The upper bound makes the cast below lossless: 4294967295 passes and 4294967296 is refused.
  VKT_TRY_ASSIGN(const auto crc, f.unsigned_integer("crc32", std::numeric_limits<std::uint32_t>::max()));
  entry.crc32 = static_cast<std::uint32_t>(crc);
  return entry;
}

Result<ManifestScannedOnly> read_scanned_only(const Fields& f) {
  ManifestScannedOnly entry;
  VKT_TRY_ASSIGN(entry.name, f.string("name"));
  VKT_TRY_ASSIGN(entry.status, f.string("status"));
  return entry;
}

// "key" and what follows it are there only when something was masked.
Result<ManifestPrivacy> read_privacy_record(const Fields& p) {
  ManifestPrivacy privacy;
  VKT_TRY_ASSIGN(privacy.level, p.string("level"));
  VKT_TRY_ASSIGN(privacy.source, p.string("source"));
  // Without a key the masking stays empty, and any other masking members present are not looked
  // at.
  if (!p.member("key")) return privacy;
  ManifestMasking masking;
  VKT_TRY_ASSIGN(masking.key, p.string("key"));
  VKT_TRY_ASSIGN(masking.values, p.counts("values", max_privacy_kinds));
  // A total that wrapped around would show fewer values than the record claims.
  for (const auto& kind : masking.values) {
    // Compares against the room left, since adding first could wrap: with a total of uint64_max -
    // 3, a count of 3 fits, but 4 would bring the total to 0. The total never exceeds the maximum,
    // so the subtraction cannot wrap.
    if (kind.count > uint64_max - masking.value_total)
      return fail(p.problem("values", "add up to more than " + std::to_string(uint64_max)));
    masking.value_total += kind.count;
  }
  VKT_TRY_ASSIGN(const Fields entries, p.object("entries"));
  VKT_TRY_ASSIGN(masking.masked_entries, entries.unsigned_integer("masked", uint64_max));
  VKT_TRY_ASSIGN(masking.scanned_entries, entries.unsigned_integer("scanned", uint64_max));
  VKT_TRY_ASSIGN(masking.scanned_only, p.objects<ManifestScannedOnly>("scanned_only", read_scanned_only));
  // Set only once every part has been read, so a masking record is never half filled.
  privacy.masking = std::move(masking);
  return privacy;
}

// Read apart from the rest: a record of the wrong shape leaves the other fields readable.
std::optional<Result<ManifestPrivacy>> read_privacy(const Fields& f) {
  // There are three outcomes: nothing when the member is absent, an error when it is malformed, or
  // the record. A null "privacy" is present and so gives an error.
  if (!f.member("privacy")) return std::nullopt;  // an older package
  auto privacy = f.object("privacy");
  if (!privacy) return fail(std::move(privacy).error());
  return read_privacy_record(*privacy);
}

// Members that are not asked for are passed over, so additions to the format do not stop the read.
Result<Manifest> read_fields(const Fields& f) {
  VKT_TRY(f.is_object());
  Manifest m;
  VKT_TRY_ASSIGN(m.format, f.integer("format"));
  // Checked before the other fields, so a manifest of another format is reported as that and not
  // as lacking some field.
  if (m.format != 1) return fail("its format " + std::to_string(m.format) + " is not one this reader knows (1)");
  VKT_TRY_ASSIGN(m.program, f.string("program"));
  VKT_TRY_ASSIGN(m.version, f.string("version"));
  VKT_TRY_ASSIGN(m.language, f.string("language"));
  VKT_TRY_ASSIGN(m.timestamp, f.integer("timestamp"));
  VKT_TRY_ASSIGN(m.started, f.string("started"));
  VKT_TRY_ASSIGN(m.ended, f.string("ended"));
  VKT_TRY_ASSIGN(m.windows, read_windows(f));
  VKT_TRY_ASSIGN(m.targets, f.objects<ManifestTarget>("targets", read_target));
  VKT_TRY_ASSIGN(m.device_detected, f.boolean("device_detected"));
  // Assigned without VKT_TRY_ASSIGN on purpose: an error is kept in m.privacy and the reading goes
  // on. Whoever uses it must check both the optional and the result inside.
  m.privacy = read_privacy(f);
  VKT_TRY_ASSIGN(m.steps, f.objects<ManifestStep>("steps", read_step));
  VKT_TRY_ASSIGN(m.commands, f.objects<ManifestCommand>("commands", read_command));
  VKT_TRY_ASSIGN(m.entries, f.objects<ManifestEntry>("entries", read_entry));
  VKT_TRY_ASSIGN(m.issues, f.strings("issues"));
  return m;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  // Kept in a named variable because Fields holds only a reference to it; it has to live until
  // read_fields returns.
  VKT_TRY_ASSIGN(const JsonValue document, parse_json(text), "manifest.json: ");
  VKT_TRY_ASSIGN(auto manifest, read_fields(Fields(document, "")), "manifest.json: ");
  return manifest;
}

}  // namespace vkt::inspect
