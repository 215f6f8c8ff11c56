#!/usr/bin/env python3
"""Runs whole_run_fixture.exe under Wine: one whole collection with stub programs in place of the
Windows commands (systeminfo fails, arp sleeps past its shortened time limit), then checks the
archive from the outside: the manifest read by Python's json against the archive itself, the
steps and commands of that run with their exit codes, the summary's SHA-256 against hashlib's,
and that nothing half-made is left behind."""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402
from manifest_checks import check_manifest, step_names  # noqa: E402
from wine_prefix import install_stub, write_text  # noqa: E402

LIMIT = 5  # seconds, for every program: arp sleeps far past it; netstat is missing
STEPS = ["look for earlier packages", "stop software", "find installed software", "harvest personal data",
         "Software Logs",
         "System Information", "Event Logs", "Device Information", "detect device", "pack archive"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def install_stubs(stub, folder):
    for name, *steps in (
            ("tasklist", ("out", "Image Name   PID\nkelvorne.exe  42\n")),
            ("taskkill", ("out", "SUCCESS\n")),
            ("powershell", ("out", "Name Status\nSpooler Running\n")),
            ("dxdiag", ("write-arg", 2, "------------------\nSystem Information\n")),
            ("systeminfo", ("err", "ERROR: the WMI repository is broken\n"), ("exit", 1)),
            ("ipconfig", ("out", "Windows IP Configuration\n")),
            ("arp", ("sleep", 120000))):
        install_stub(stub, os.path.join(folder, name + ".exe"), *steps)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="vkt_whole_run_")
    try:
        run_case(args, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return outcome("whole run: all checks passed")


def run_case(args, root):
    install_stubs(args.stub, os.path.join(root, "stubs"))
    for folder in ("Desktop", "temp"):
        os.makedirs(os.path.join(root, folder))
    write_text(os.path.join(root, "Kelvorne", "resources", "service", "x64", "service.log"), "service started\n")
    write_text(os.path.join(root, "roaming", "Kelvorne", "Logs", "today.log"), "today\n")
    write_text(os.path.join(root, "roaming", "Kelvorne", "Logs", "журнал_日志.txt"), "журнал\n")
    write_text(os.path.join(root, "evtx", "System.evtx"), "ElfFile System")

    result = subprocess.run([args.emulator, args.fixture, windows_path(root), str(LIMIT)], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=300)
    out = result.stdout.decode("utf-8", "replace")
    if not check(result.returncode == 0, f"fixture exit code {result.returncode}: {out[-2000:]}"):
        return
    done = json.loads(out.strip().split("\n")[-1])
    check(list(done) == ["event", "archive", "size", "entries", "issues", "sha256", "masked", "masked_values",
                         "masking_map"] and done["event"] == "done" and done["masked"], f"last line {done}")
    # The map stays in the user's local application data, below ROOT here.
    map_name = str(done.get("masking_map")).split("\\")[-1]
    check(os.path.isfile(os.path.join(root, "local", "VKTTools", "masking", map_name)) and
          map_name.endswith(".map.json"), f"map {done.get('masking_map')}")
    desktop = os.path.join(root, "Desktop")
    name = done["archive"].split("\\")[-1]
    match = re.fullmatch(r"VKT_kelvorne_3\.4\.1_(\d+)_uins\.zip", name)
    check(match is not None and done["archive"] == windows_path(os.path.join(desktop, name)), f"archive {done}")
    check(os.listdir(desktop) == [name], f"only the archive on the desktop: {os.listdir(desktop)}")
    check(os.listdir(os.path.join(root, "temp")) == [], f"no staging folder left: {os.listdir(os.path.join(root, 'temp'))}")
    archive = os.path.join(desktop, name)
    with open(archive, "rb") as f:
        data = f.read()
    check(done["sha256"] == hashlib.sha256(data).hexdigest(), f"SHA-256 {done['sha256']}")
    check(done["size"] == len(data), f"size {done['size']} of a file of {len(data)} bytes")

    with zipfile.ZipFile(archive) as z:
        z.setpassword(args.password.encode())
        check(z.testzip() is None, "every entry's CRC")
        check(done["entries"] == len(z.infolist()), f"entries {done['entries']}")
        manifest = check_manifest(z, args.password, "whole run")
        skipped = z.read("skipped_files.txt").decode("utf-8").split("\n")[:-1]
    if manifest is None:
        return
    print(json.dumps(manifest, ensure_ascii=False, indent=1)[:6000])
    check(done["issues"] == len(skipped), f"issues {done['issues']} against {skipped}")
    check("Failed to collect system information" in skipped, f"systeminfo's failure is an issue: {skipped}")
    check(manifest["program"] == "VKTTools.exe" and manifest["version"] == args.version and
          manifest["language"] == "en", f"program {manifest['program']} {manifest['version']} {manifest['language']}")
    check(match is not None and manifest["timestamp"] == int(match.group(1)), f"timestamp {manifest['timestamp']}")
    check(manifest["targets"] == [{"key": "kelvorne", "version": "3.4.1",
                                   "install_location": windows_path(os.path.join(root, "Kelvorne"))}],
          f"targets {manifest['targets']}")
    check(manifest["device_detected"] is False, "no device of the maker")
    check(step_names(manifest) == STEPS and all(s["outcome"] == "ok" for s in manifest["steps"]),
          f"steps {manifest['steps']}")

    commands = {}
    for command in manifest["commands"]:
        commands.setdefault(command["program"], []).append(command)
    check(sorted(commands) == sorted(["tasklist.exe", "taskkill.exe", "powershell.exe", "dxdiag.exe",
                                      "systeminfo.exe", "ipconfig.exe", "netstat.exe", "arp.exe"]),
          f"programs {sorted(commands)}")
    check(len(commands.get("tasklist.exe", [])) == 2, "tasklist once for each target")
    expected = {  # program: arguments, exit code, timed out
        "taskkill.exe": (["/F", "/IM", "kelvorne.exe"], 0, False),
        "systeminfo.exe": ([], 1, False),
        "ipconfig.exe": (["/all"], 0, False),
        "netstat.exe": (["-an"], None, False),
        "arp.exe": (["-a"], None, True),
    }
    for program, (arguments, exit_code, timed_out) in expected.items():
        got = commands.get(program, [{}])[0]
        check((got.get("arguments"), got.get("exit_code"), got.get("timed_out")) == (arguments, exit_code, timed_out),
              f"{program}: {got}")
    check(commands.get("arp.exe", [{}])[0].get("seconds", 0) >= LIMIT - 0.1, f"arp ran to its limit: {commands.get('arp.exe')}")
    netstat = commands.get("netstat.exe", [{}])[0]
    check("os error 2" in netstat.get("error", ""), f"why netstat could not start: {netstat}")
    check(all("error" not in c for c in manifest["commands"] if c["program"] != "netstat.exe"),
          "an error only for the program that could not start")
    dxdiag = commands.get("dxdiag.exe", [{}])[0]
    check(dxdiag.get("exit_code") == 0 and dxdiag.get("arguments") == ["/t", "dxdiag_output.txt"], f"dxdiag {dxdiag}")


if __name__ == "__main__":
    sys.exit(main())
