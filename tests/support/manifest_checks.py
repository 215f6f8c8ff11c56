"""Checks shared by the tests that make whole archives: "manifest.json" against the archive that
holds it (the agreed fields in their order and of their types, every other entry listed in order
with its size and CRC-32, the issues those of "skipped_files.txt", no password), and the summary
that ends a run against the file."""
import hashlib
import json
import os
import re
import zipfile

from checks import check

FIELDS = ["format", "program", "version", "language", "timestamp", "started", "ended", "windows", "targets",
          "device_detected", "privacy", "steps", "commands", "entries", "issues"]
KINDS = ["user", "host", "domain", "identifier", "word", "email", "ipv4", "ipv6", "mac", "duid", "sid"]
ISO_UTC = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def check_manifest(z, password, label):
    """`z`: the open archive, its password set. Returns the parsed manifest, or None."""
    infos = z.infolist()
    names = [i.filename for i in infos]
    if not check(names[-2:] == ["skipped_files.txt", "manifest.json"], f"{label}: last entries {names[-2:]}"):
        return None
    text = z.read("manifest.json").decode("utf-8")
    check(password not in text, f"{label}: the password is in the manifest")
    manifest = json.loads(text)
    check(list(manifest) == FIELDS, f"{label}: fields {list(manifest)}")
    check(manifest["format"] == 1, f"{label}: format {manifest['format']}")
    check(manifest["language"] in ("en", "zh", "ru"), f"{label}: language {manifest['language']}")
    check(isinstance(manifest["timestamp"], int), f"{label}: timestamp {manifest['timestamp']!r}")
    check(all(ISO_UTC.fullmatch(manifest[k]) for k in ("started", "ended")) and manifest["started"] <= manifest["ended"],
          f"{label}: started {manifest['started']}, ended {manifest['ended']}")
    windows = manifest["windows"]
    check(list(windows) == ["major", "minor", "build", "architecture", "elevated", "profile_of_other_user"] and
          all(isinstance(windows[k], int) for k in ("major", "minor", "build")) and windows["major"] >= 6 and
          windows["architecture"] in ("x64", "x86", "arm64", "unknown") and
          all(isinstance(windows[k], bool) for k in ("elevated", "profile_of_other_user")),
          f"{label}: windows {windows}")
    check(all(list(t) == ["key", "version", "install_location"] for t in manifest["targets"]),
          f"{label}: targets {manifest['targets']}")
    check(isinstance(manifest["device_detected"], bool), f"{label}: device_detected {manifest['device_detected']!r}")
    check_privacy(manifest["privacy"], label)
    for step in manifest["steps"]:
        failed = step.get("outcome") == "failed"
        check(list(step) == ["name", "seconds", "outcome"] + (["error"] if failed else []) and
              step["outcome"] in ("ok", "failed", "skipped") and is_number(step["seconds"]) and step["seconds"] >= 0,
              f"{label}: step {step}")
    for command in manifest["commands"]:
        # Only a program that could not start has an "error", and then neither exit code nor time-out.
        not_started = "error" in command
        members = ["program", "arguments", "exit_code", "seconds", "timed_out"] + (["error"] if not_started else [])
        check(list(command) == members and
              (not not_started or (command["exit_code"] is None and not command["timed_out"] and command["error"])) and
              command["program"].endswith(".exe") and all(isinstance(a, str) for a in command["arguments"]) and
              (command["exit_code"] is None or isinstance(command["exit_code"], int)) and
              is_number(command["seconds"]) and command["seconds"] >= 0 and isinstance(command["timed_out"], bool) and
              not (command["timed_out"] and command["exit_code"] is not None),
              f"{label}: command {command}")
    listed = [(e["name"], e["size"], e["crc32"]) for e in manifest["entries"]]
    actual = [(i.filename, i.file_size, i.CRC) for i in infos[:-1]]
    check(listed == actual, f"{label}: entries {listed[:5]}... against the archive's {actual[:5]}...")
    skipped = z.read("skipped_files.txt").decode("utf-8").split("\n")[:-1]
    check(manifest["issues"] == skipped, f"{label}: issues {manifest['issues']} against {skipped}")
    return manifest


def check_privacy(privacy, label):
    """How the package was masked: never a map, never an original."""
    masked = privacy.get("level") == "standard"
    members = ["level", "source"] + (["key", "values", "entries", "scanned_only"] if masked else [])
    check(list(privacy) == members and privacy["level"] in ("standard", "off") and
          privacy["source"] in ("build", "policy", "command line"), f"{label}: privacy {privacy}")
    if not masked:
        return
    check(re.fullmatch(r"(run-)?[0-9a-f]{16}", privacy["key"]) is not None, f"{label}: privacy key {privacy['key']!r}")
    check(list(privacy["values"]) == KINDS and all(isinstance(v, int) and v >= 0 for v in privacy["values"].values()),
          f"{label}: privacy values {privacy['values']}")
    check(list(privacy["entries"]) == ["masked", "scanned"], f"{label}: privacy entries {privacy['entries']}")
    check(all(list(e) == ["name", "status"] and re.fullmatch(r"not masked: \d+ values", e["status"])
              for e in privacy["scanned_only"]), f"{label}: scanned only {privacy['scanned_only']}")


def step_names(manifest):
    return [step["name"] for step in manifest["steps"]]


def json_lines(out, label):
    """The objects of JSON-lines output; each line that is not JSON is a failed check."""
    lines = out.split("\n")
    check(lines[-1] == "", f"{label}: output ends with a line feed")
    objects = []
    for line in lines[:-1]:
        try:
            objects.append(json.loads(line))
        except ValueError:
            check(False, f"{label}: not a JSON line: {line!r}")
    return objects


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_plain_summary(lines, windows_path, archive, password, label, unsealed=None):
    """The last lines of plain output (`lines` without the empty one after the last line feed)
    against the archive at host path `archive`, whose Windows path is `windows_path`; for a
    sealed package, its ZIP opened at `unsealed` (the size and SHA-256 stay the sealed file's)."""
    # Where personal data was masked, two lines before the last tell how many values and where
    # their map lies; the map itself is checked by the caller.
    masked = len(lines) >= 7 and lines[-3].startswith("Masked:  ")
    tail = lines[-7:-3] + lines[-1:] if masked else lines[-5:]
    if masked:
        check(re.fullmatch(r"Masked:  \d+ personal values", lines[-3]) is not None and
              re.fullmatch(r"Map:     .+\\VKTTools\\masking\\.+\.map\.json \(stays on this machine, to answer "
                           r"support's questions\)", lines[-2]) is not None,
              f"{label}: masking lines {lines[-3:-1]}")
    if not check(len(tail) == 5 and tail[0] == "Archive: " + windows_path and
                 tail[-1] == "Send this file to the support staff.", f"{label}: summary {tail}"):
        return
    with zipfile.ZipFile(unsealed or archive) as z:
        z.setpassword(password.encode())
        issues = len(z.read("skipped_files.txt").decode("utf-8").split("\n")) - 1
        entries = len(z.infolist())
    size = os.path.getsize(archive)
    check(re.fullmatch(r"Size:    .* \(" + f"{size:,}" + r" bytes\), " + str(entries) + " entries", tail[1]) is not None,
          f"{label}: {tail[1]!r}, expected {size:,} bytes and {entries} entries")
    expected_issues = "none" if issues == 0 else f"{issues}, listed in skipped_files.txt inside the archive"
    check(tail[2] == "Issues:  " + expected_issues, f"{label}: {tail[2]!r}, expected {issues} issues")
    check(tail[3] == "SHA-256: " + sha256_of(archive), f"{label}: {tail[3]!r}")


def check_done_object(done, archive, windows_path, label):
    """The last object of --json output against the archive at host path `archive`."""
    with zipfile.ZipFile(archive) as z:
        entries = len(z.infolist())
    expected = {"event": "done", "archive": windows_path, "size": os.path.getsize(archive), "entries": entries,
                "sha256": sha256_of(archive)}
    members = ["event", "archive", "size", "entries", "issues", "sha256", "masked"]
    if done.get("masked"):
        members += ["masked_values", "masking_map"]
    check(list(done) == members and {k: done[k] for k in expected} == expected and isinstance(done["issues"], int),
          f"{label}: last object {done}, expected {expected}")
    if done.get("masked"):
        check(isinstance(done["masked_values"], int) and isinstance(done["masking_map"], str) and
              done["masking_map"].endswith(".map.json"), f"{label}: masking members {done}")
