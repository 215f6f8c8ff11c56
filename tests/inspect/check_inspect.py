#!/usr/bin/env python3
"""Runs the Windows fixture program under Wine to write archives with our own writer, then reads
them with vkt-inspect (the Windows program under Wine with --windows, else the native one):
the summary's lines and --json (parsed here) for a collection's archive with and without its
manifest and for a ZIP64 one; copies damaged here (a flipped byte, a changed CRC, cuts); a wrong
password and --password-file; a manifest that lists a missing entry; --extract, whole, of a
damaged archive and of hostile entry names; several archives at once; usage errors. What the
summary should say is worked out here from the archives, read with Python's zipfile."""
import argparse
import datetime
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, outcome  # noqa: E402
from inspector import Inspector, windows_path  # noqa: E402

OTHER_PASSWORD = "another build's password"
RUN = "VKT_kelvorne_3.4.1_1765870000_uins.zip"
OLD = "VKT_kelvorne_3.4.1_1765870001_ins.zip"
MARKS = ("ERROR", "FATAL", "WARN", "Exception")
HOSTILE = ["../escape.txt", "logs/../../escape.txt", "/vkt_inspect_escape.txt", "C:/escape.txt", "..\\escape.txt"]


def line(label, value):
    start = "  " + label
    return start.ljust(max(len(start) + 1, 18)) + value


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def size_text(size):
    if size < 1024:
        return f"{size} bytes"
    value, units = size / 1024, ["KB", "MB", "GB", "TB"]
    unit = 0
    while value >= 1024 and unit + 1 < len(units):
        value, unit = value / 1024, unit + 1
    return f"{value:.1f} {units[unit]}"


class Archive:
    """What Python's zipfile reads from an archive: the facts the summary must show."""

    def __init__(self, path, password):
        self.path = path
        with zipfile.ZipFile(path) as z:
            z.setpassword(password.encode())
            self.infos = z.infolist()
            self.names = [i.filename for i in self.infos]
            self.data = {i.filename: z.read(i) for i in self.infos if i.file_size < 8 << 20}

    def notable(self, name):
        lines = self.data[name].decode("utf-8", "replace").split("\n")
        lines = [l[:-1] if l.endswith("\r") else l for l in lines]
        return [l for l in lines if any(m in l for m in MARKS)][-20:]

    def event_logs(self):
        return [{"name": i.filename, "size": i.file_size} for i in self.infos if i.filename.startswith("EVTX/")]


def data_offset(path, name):
    """Where the entry's data (after its encryption header) starts in the file, and its size."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
    name_size, extra_size = struct.unpack("<HH", header[26:30])
    return info.header_offset + 30 + name_size + extra_size + 12, info.compress_size - 12


def damaged_copy(source, target, change):
    data = bytearray(open(source, "rb").read())
    data = change(data)
    with open(target, "wb") as f:
        f.write(data)
    return target


def check_run_summary(inspector, run, password):
    code, out, err = inspector.run(inspector.path(run.path))
    print(out)
    check(code == 0 and err == "", f"{RUN}: exit {code}, {err!r}")
    lines = out.split("\n")
    check(lines[0] == f"{RUN}: OK (9 entries, {size_text(os.path.getsize(run.path))}, every entry's CRC and size "
                      "checked, consistent with manifest.json)", f"head line: {lines[0]!r}")
    service = run.notable("Kelvorne/service.log")
    check(len(service) == 20 and service[-1].endswith("service event 38"), f"the log's own last lines: {service}")
    logs = run.event_logs()
    expected = [
        line("Made by", "vkt-collect.exe 1.8.0, language en"),
        line("When", f"{utc(1765870000)} to {utc(1765870041)} (timestamp 1765870000)"),
        line("Windows", "10.0 build 19045, x64, elevated; Microsoft Windows 10 Pro"),
        line("Computer", "Dell Inc. XPS 15 9560, memory 16,287 MB"),
        line("Targets", "Kelvorne 3.4.1 in C:\\Program Files\\Kelvorne"),
        line("Maker's device", "not detected"),
        line("Privacy", "not recorded (an older package)"),
        line("Failed steps", "event logs: Failed to export Security.evtx: Access is denied. (os error 5)"),
        line("Commands", "dxdiag.exe /t C:\\Temp\\dxdiag_output.txt: ran into its time limit after 120.0 s"),
        " " * 18 + "powershell.exe -Command Get-Service: exit code 1 after 3.1 s",
        " " * 18 + "arp.exe -a: could not be started: The system cannot find the file specified. (os error 2)",
        line("Issues (2)", "ORVYN is not installed"),
        " " * 18 + "AppData directory not found: ORVYN",
        line("Event logs", f"{logs[0]['name']} {size_text(logs[0]['size'])}"),
        " " * 18 + f"{logs[1]['name']} {size_text(logs[1]['size'])}",
        line("Service log", "Kelvorne/service.log: 20 last error or warning line(s)"),
    ] + [" " * 18 + l for l in service] + [""]
    check(lines[1:] == expected, "summary lines:\n" + "\n".join(
        f"  got {g!r}\n want {w!r}" for g, w in zip(lines[1:], expected) if g != w) +
        f"\n  (got {len(lines) - 1} lines, want {len(expected)})")

    code, objects, _ = inspector.json(inspector.path(run.path))
    check(code == 0 and len(objects) == 1, f"--json: exit {code}, {len(objects)} objects")
    o = objects[0] if objects else {}
    want = {
        "archive": inspector.path(run.path), "name": RUN, "size": os.path.getsize(run.path), "entries": 9,
        "ok": True, "problems": [], "unsupported": [], "remarks": [], "sealed": None, "manifest": True,
        "program": "vkt-collect.exe", "version": "1.8.0",
        "language": "en", "timestamp": 1765870000, "started": utc(1765870000), "ended": utc(1765870041),
        "windows": {"major": 10, "minor": 0, "build": 19045, "architecture": "x64", "elevated": True,
                    "name": "Microsoft Windows 10 Pro"},
        "computer": {"manufacturer": "Dell Inc.", "model": "XPS 15 9560", "memory": "16,287 MB"},
        "targets": [{"key": "Kelvorne", "version": "3.4.1", "install_location": "C:\\Program Files\\Kelvorne"}],
        "device_detected": False, "privacy": None,
        "failed_steps": [{"name": "event logs", "outcome": "failed", "seconds": 0.5,
                          "error": "Failed to export Security.evtx: Access is denied. (os error 5)"}],
        "failed_commands": [
            {"program": "dxdiag.exe", "arguments": ["/t", "C:\\Temp\\dxdiag_output.txt"], "exit_code": None,
             "seconds": 120, "timed_out": True, "error": None},
            {"program": "powershell.exe", "arguments": ["-Command", "Get-Service"], "exit_code": 1,
             "seconds": 3.1, "timed_out": False, "error": None},
            {"program": "arp.exe", "arguments": ["-a"], "exit_code": None, "seconds": 0.002, "timed_out": False,
             "error": "The system cannot find the file specified. (os error 2)"}],
        "issues": ["ORVYN is not installed", "AppData directory not found: ORVYN"],
        "event_logs": logs,
        "service_logs": [{"entry": "Kelvorne/service.log", "target": "Kelvorne", "lines": service}],
        "extracted_to": None, "extracted_files": 0,
    }
    for key in set(want) | set(o):
        check(o.get(key, "missing") == want.get(key, "not expected"), f"--json {key}: {o.get(key, 'missing')!r}")


def check_without_manifest(inspector, old):
    code, out, _ = inspector.run(inspector.path(old.path))
    lines = out.split("\n")
    check(code == 0, f"{OLD}: exit {code}")
    check(lines[0].startswith(f"{OLD}: OK (8 entries") and lines[0].endswith("checked)"), f"head: {lines[0]!r}")
    for expected in (line("Manifest", "none: made before manifest.json existed; facts from the entries"),
                     line("Made by", "unknown program and version"),
                     line("When", f"{utc(1765870001)} (timestamp 1765870001)"),
                     line("Windows", "10.0 build 19045, x64; Microsoft Windows 10 Pro"),
                     line("Targets", "kelvorne 3.4.1 in C:\\Program Files\\Kelvorne"),
                     line("Maker's device", "detected"),
                     line("Privacy", "not recorded (no manifest)"),
                     line("Failed steps", "not recorded (no manifest)"),
                     line("Commands", "not recorded (no manifest)"),
                     line("Issues (2)", "ORVYN is not installed")):
        check(expected in lines, f"{OLD}: no line {expected!r}")
    # The name a new archive gets when an earlier one of its name was held open tells the same.
    numbered = os.path.join(os.path.dirname(old.path), OLD.replace(".zip", "_2.zip"))
    shutil.copyfile(old.path, numbered)
    code, out, _ = inspector.run(inspector.path(numbered))
    for expected in (line("When", f"{utc(1765870001)} (timestamp 1765870001)"), line("Maker's device", "detected")):
        check(expected in out.split("\n"), f"{numbered}: no line {expected!r}")
    code, objects, _ = inspector.json(inspector.path(old.path))
    o = objects[0] if objects else {}
    check(code == 0 and o.get("manifest") is False and o.get("device_detected") is True
          and o.get("failed_steps") is None and o.get("program") is None
          and o.get("service_logs", [{}])[0].get("lines") == old.notable("Kelvorne/service.log"),
          f"{OLD} --json: {o}")


def problems_of(inspector, *arguments):
    code, objects, err = inspector.json(*arguments)
    return code, (objects[0]["problems"] if len(objects) == 1 else [f"{len(objects)} objects, {err}"])


def check_damage(inspector, run, work, password):
    start, size = data_offset(run.path, "EVTX/System.evtx")

    def flip(data):
        data[start + size // 2] ^= 0x20
        return data

    with zipfile.ZipFile(run.path) as z:
        info = z.getinfo("SystemInfo.txt")
    whole = bytes(open(run.path, "rb").read())
    # The central directory's records, and the CRC field of the one for SystemInfo.txt.
    central = [i for i in range(len(whole)) if whole.startswith(b"PK\x01\x02", i)]
    crc_at = next(c + 16 for c in central if whole[c + 46:c + 46 + 14] == b"SystemInfo.txt")
    wrong_crc = info.CRC ^ 0x00010000

    def change_crc(data):
        data[crc_at:crc_at + 4] = struct.pack("<I", wrong_crc)
        return data

    cases = [
        # Under the encryption a flipped byte turns what follows into other bytes, which the random
        # encryption header makes different in every run: a broken Deflate stream, named as such,
        # or one that inflates to other data or another length.
        ("flipped byte", flip, [('entry "EVTX/System.evtx": invalid compressed data (',
                                 'entry "EVTX/System.evtx": CRC check failed: ',
                                 'entry "EVTX/System.evtx": it reads back to ')]),
        # The manifest still has the right CRC: the directory now disagrees with it too.
        ("changed CRC", change_crc, [f'entry "SystemInfo.txt": CRC check failed: its data has CRC-32 {info.CRC:08x}, '
                                     f'the directory says {wrong_crc:08x}',
                                     '"SystemInfo.txt": manifest.json\'s CRC-32 differs from the archive\'s']),
        ("cut in half", lambda d: d[:len(d) // 2], ["no end of central directory record: the archive is truncated"]),
        ("end record cut", lambda d: d[:-10], ["no end of central directory record: the archive is truncated"]),
        ("directory cut", lambda d: d[:central[0] + 20] + d[-22:],
         ["the central directory does not fit before its end record: the archive is truncated or damaged"]),
    ]
    copies = {}
    for label, change, expected in cases:
        copy = damaged_copy(run.path, os.path.join(work, label.replace(" ", "-") + ".zip"), change)
        copies[label] = copy
        code, problems = problems_of(inspector, inspector.path(copy))
        check(code == 1 and len(problems) == len(expected) and all(p.startswith(e) for p, e in zip(problems, expected)),
              f"{label}: exit {code}, problems {problems}")
        code, out, _ = inspector.run(inspector.path(copy))
        check(out.startswith(os.path.basename(copy) + ": PROBLEMS") and line("Problem", problems[0] if problems else "")
              in out.split("\n"), f"{label}: summary {out[:400]!r}")
    return copies


def check_passwords(inspector, run, work, fixtures):
    wrong = os.path.join(work, "wrong-password.txt")
    with open(wrong, "w") as f:
        f.write("not the password\n")
    code, problems = problems_of(inspector, inspector.path(run.path), "--password-file", inspector.path(wrong))
    check(code == 1 and problems == ["wrong password: it opens none of the 9 entries"], f"wrong password: {problems}")

    other = os.path.join(fixtures, "other-password.zip")
    given = os.path.join(work, "other-password.txt")
    with open(given, "wb") as f:
        f.write(OTHER_PASSWORD.encode() + b"\r\n")
    code, problems = problems_of(inspector, inspector.path(other), "--password-file", inspector.path(given))
    check(code == 0 and problems == [], f"--password-file of another build: exit {code}, {problems}")
    code, problems = problems_of(inspector, inspector.path(other))
    check(code == 1 and problems == ["wrong password: it opens none of the 9 entries"],
          f"another build's archive with this build's password: {problems}")


def files_below(folder):
    found = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(dirpath, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = open(path, "rb").read()
    return found


def check_extraction(inspector, run, work, copies, fixtures):
    target = os.path.join(work, "extracted", "run")
    code, out, _ = inspector.run(inspector.path(run.path), "--extract", inspector.path(target))
    check(code == 0, f"--extract: exit {code}")
    check(files_below(target) == run.data, f"--extract wrote {sorted(files_below(target))}")
    check(line("Extracted", f"9 file(s) to {inspector.path(target)}") in out.split("\n"), f"--extract summary: {out}")

    damaged = os.path.join(work, "extracted", "damaged")
    code, problems = problems_of(inspector, inspector.path(copies["flipped byte"]), "--extract", inspector.path(damaged))
    got = files_below(damaged)
    want = {name: data for name, data in run.data.items() if name != "EVTX/System.evtx"}
    check(code == 1 and got == want, f"--extract of a damaged archive: exit {code}, wrote {sorted(got)}")

    for number, name in enumerate(HOSTILE, 1):
        archive = os.path.join(fixtures, f"hostile-{number}.zip")
        target = os.path.join(work, "hostile", str(number), "inside")
        code, problems = problems_of(inspector, inspector.path(archive), "--extract", inspector.path(target))
        check(code == 1 and len(problems) == 2 and problems[0].startswith(f"refused to extract entry \"{name}\": ")
              and problems[1] == "nothing was extracted", f"hostile {name!r}: exit {code}, {problems}")
        check(files_below(os.path.join(work, "hostile", str(number))) == {}, f"hostile {name!r}: something written")
    if not inspector.windows:
        # A link already in the folder, where an entry's folder goes, is not written through.
        target = os.path.join(work, "linked")
        outside = os.path.join(work, "outside")
        os.makedirs(target)
        os.makedirs(outside)
        os.symlink(outside, os.path.join(target, "Kelvorne"))
        code, problems = problems_of(inspector, run.path, "--extract", target)
        check(code == 1 and files_below(outside) == {} and any(
            p.startswith('could not extract "Kelvorne/service.log": ') and p.endswith("is a link: nothing is written "
                                                                                     "through it") for p in problems),
              f"a link in the folder: exit {code}, {problems}, outside holds {sorted(files_below(outside))}")
    escaped = [p for p in files_below(work) if p.endswith("escape.txt")]
    check(escaped == [] and not os.path.exists("/vkt_inspect_escape.txt"), f"a hostile entry escaped: {escaped}")


def check_several_and_usage(inspector, run, old, copies, work, version):
    code, out, _ = inspector.run(inspector.path(run.path), inspector.path(old.path))
    heads = [l for l in out.split("\n") if l.startswith("VKT_")]
    check(code == 0 and len(heads) == 2 and f"\n\n{OLD}: OK" in out, f"two archives: exit {code}, {heads}")
    code, objects, _ = inspector.json(inspector.path(run.path), inspector.path(copies["flipped byte"]),
                                      inspector.path(old.path))
    check(code == 1 and [o["ok"] for o in objects] == [True, False, True], f"three archives, one damaged: {code}")
    code, problems = problems_of(inspector, inspector.path(os.path.join(work, "missing.zip")))
    check(code == 1 and len(problems) == 1 and problems[0].startswith("the archive cannot be opened: "),
          f"missing archive: {code}, {problems}")

    a_file = os.path.join(work, "wrong-password.txt")
    for arguments, message in (
            ([], "vkt-inspect: no archive given"),
            (["--bogus", inspector.path(run.path)], "vkt-inspect: unknown option --bogus"),
            ([inspector.path(run.path), "--password-file"], "vkt-inspect: --password-file needs a value"),
            ([inspector.path(run.path), "--password-file", inspector.path(os.path.join(work, "none.txt"))],
             "vkt-inspect: the password file "),
            ([inspector.path(run.path), "--extract", inspector.path(a_file)], "vkt-inspect: --extract ")):
        code, out, err = inspector.run(*arguments)
        check(code == 2 and out == "" and err.startswith(message) and "--help" in err,
              f"usage error {arguments}: exit {code}, {err!r}")
    code, out, _ = inspector.run("--help")
    check(code == 0 and out.startswith("Usage: vkt-inspect ARCHIVE...") and "Exit codes" in out, f"--help: {out!r}")
    code, out, _ = inspector.run("--version")
    check(code == 0 and out == f"vkt-inspect {version}\n", f"--version: {out!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True, help="the Windows program that writes the archives")
    parser.add_argument("--emulator", required=True, help="runs a Windows program (Wine)")
    parser.add_argument("--inspect", required=True, help="vkt-inspect to test")
    parser.add_argument("--windows", action="store_true", help="--inspect is the Windows program")
    parser.add_argument("--password", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    inspector = Inspector(args)

    work = tempfile.mkdtemp(prefix="vkt_inspect_")
    try:
        fixtures = os.path.join(work, "archives")
        os.mkdir(fixtures)
        made = subprocess.run([args.emulator, args.fixture, windows_path(fixtures), args.password, OTHER_PASSWORD],
                              capture_output=True, timeout=600)
        if not check(made.returncode == 0, f"fixture program: {made.returncode} {made.stderr[-2000:]!r}"):
            return outcome("")
        run = Archive(os.path.join(fixtures, RUN), args.password)
        old = Archive(os.path.join(fixtures, OLD), args.password)

        check_run_summary(inspector, run, args.password)
        check_without_manifest(inspector, old)

        zip64 = os.path.join(fixtures, "zip64.zip")
        with open(zip64, "rb") as f:
            f.seek(-200, os.SEEK_END)
            check(b"PK\x06\x06" in f.read(), "zip64.zip has the ZIP64 end record")
        code, out, _ = inspector.run(inspector.path(zip64))
        check(code == 0 and out.startswith("zip64.zip: OK (65603 entries,"), f"zip64.zip: exit {code}, {out[:300]!r}")

        copies = check_damage(inspector, run, work, args.password)
        check_passwords(inspector, run, work, fixtures)
        code, problems = problems_of(inspector, inspector.path(os.path.join(fixtures, "manifest-lacks-entry.zip")))
        check(code == 1 and problems == ['manifest.json lists "EVTX/Security.evtx", which the archive lacks'],
              f"manifest that lists a missing entry: exit {code}, {problems}")
        check_extraction(inspector, run, work, copies, fixtures)
        check_several_and_usage(inspector, run, old, copies, work, args.version)
        leftovers = [p for p in files_below(work) if p.endswith(".vkt-partial")]
        check(leftovers == [], f"partial files left behind: {leftovers}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome("vkt-inspect: all checks passed")


if __name__ == "__main__":
    sys.exit(main())
