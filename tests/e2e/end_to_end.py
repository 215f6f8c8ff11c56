#!/usr/bin/env python3
"""Runs the real vkt-collect.exe under Wine in a fresh prefix that looks like a user's machine
with Kelvorne installed, and checks the archive, its manifest, the events, the summary that ends
the output and the clean-up. The profile holds paths longer than Windows allows without the
extended-length prefix, 4 MB that take the copy and the packing many progress events, and a
running program holds the service log open for writing and one profile file open with no sharing
at all."""
import argparse
import os
import random
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402
from manifest_checks import check_manifest, check_plain_summary, step_names  # noqa: E402
from wine_prefix import INSTALL_FILES, INSTALL_FOLDER, PROFILE_FILES, Prefix, install_stub, prepare_user_machine  # noqa: E402
from wine_prefix import write_text as write  # noqa: E402

# How the plain output shows the run's note of an earlier package to an English reader.
EARLIER_PACKAGE = "An earlier log package was found; collecting a new one..."


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--stub", required=True, help="the stub program, to hold files open")
    parser.add_argument("--sealed", action="store_true",
                        help="seal the package for a key made here (--recipient); opened with age and vkt-inspect")
    parser.add_argument("--exe", help="the collector to run, vkt-collect.exe of the build by default")
    parser.add_argument("--built-in-key",
                        help="the identity whose public key the collector carries: it seals without --recipient, "
                             "and a --recipient given takes the carried key's place")
    args = parser.parse_args()
    args.exe = args.exe or os.path.join(args.build, "vkt-collect.exe")
    args.sealed = args.sealed or args.built_in_key is not None

    prefix = Prefix.fresh("vkt_e2e_")
    try:
        prefix.start_desktop()
        run_case(args, prefix)
    finally:
        prefix.end()
    return outcome("end-to-end collection: all checks passed")


def long_name(label, length):
    return (label + "_" + "x" * length)[:length]


def start_holder(args, prefix, holds):
    """Starts a program that opens each (share mode, Windows path) of `holds` for reading and
    writing, letting others in only with that share mode, and keeps the files open; returns once
    they are open."""
    program = os.path.join(prefix.scratch, "holder", "holder.exe")
    install_stub(args.stub, program, *(("hold", share, path) for share, path in holds), ("out", "held"),
                 ("sleep", 600000))
    holder = subprocess.Popen(["wine", program], env=prefix.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    check(holder.stdout.read(4) == b"held", "the holder program started and holds every file")
    return holder


def run_case(args, prefix):
    c, user, home, desktop = prefix.c, prefix.user, prefix.home, prefix.desktop
    write(os.path.join(desktop, "VKT_kelvorne_0.9_1_uins.zip"), "an earlier package")

    # Kelvorne 3.4.1 installed, with its service log and a profile, and more below.
    install, roaming = prepare_user_machine(prefix)
    write(os.path.join(install, "db", "state.db"), "db")
    write(os.path.join(install, "plugins", "db", "x"), "")
    write(os.path.join(install, "plugins", "Media", "clip.bin"), "media beside a nested db")
    write(os.path.join(install, "a", "b", "c", "db", "x"), "")
    write(os.path.join(install, "a", "b", "c", "media", "deep.bin"), "db at depth 4: kept")

    write(os.path.join(roaming, "Cache", "db", "index"), "")
    write(os.path.join(roaming, "Cache", "media", "thumb.bin"), "thumb")
    write(os.path.join(roaming, "db", "roaming.db"), "")
    # A link inside a media folder must not lead the clean-up out of it.
    outside = os.path.join(prefix.scratch, "outside")
    write(os.path.join(outside, "precious.txt"), "must survive")
    os.symlink(outside, os.path.join(roaming, "Cache", "media", "link"))

    # Deeper than Windows allows without the extended-length prefix: a file path of 300+
    # characters, a folder chain of more than 248, and a media folder beside a db folder at a
    # path of more than 248 characters (still within the clean-up's three levels).
    first, second, third = long_name("first", 110), long_name("second", 110), long_name("third", 80)
    roaming_windows = "C:\\users\\" + user + "\\AppData\\Roaming\\Kelvorne"
    deep_windows = "\\".join([roaming_windows, first, second, third, "deep.log"])
    check(len(deep_windows) > 300, f"deep path length {len(deep_windows)}")
    check(len("\\".join([roaming_windows, first, second, "media"])) > 248, "media folder path length")
    write(os.path.join(roaming, first, second, third, "deep.log"), "deep down\n")
    write(os.path.join(roaming, first, second, "db", "cache.db"), "")
    write(os.path.join(roaming, first, second, "media", "clip.bin"), "deep media")
    write(os.path.join(roaming, "locked.db"), "held open with no sharing")
    # 4 MB in 40 files, hard to compress: the copy and the packing each send many events.
    noise = random.Random(7)
    for i in range(40):
        path = os.path.join(roaming, "Logs", "bulk", f"{i}.log")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(noise.randbytes(100_000))

    programdata = os.path.join(c, "ProgramData", "kelvorne")
    write(os.path.join(programdata, "x", "DB", "a"), "")
    write(os.path.join(programdata, "x", "MEDIAS", "b"), "")

    logs = os.path.join(c, "windows", "system32", "winevt", "Logs")
    for name in ("System.evtx", "Application.evtx", "HardwareEvents.evtx"):
        write(os.path.join(logs, name), "ElfFile " + name)

    subprocess.run(["wineserver", "-w"], env=prefix.env, check=False)

    # The product's service writes its log and lets others only read; a program holds one profile
    # file with no sharing at all.
    holder = start_holder(args, prefix, [
        (1, "C:\\Program Files\\Kelvorne\\resources\\service\\x64\\service.log"),
        (0, roaming_windows + "\\locked.db")])
    exe = args.exe
    seal_options = []
    if args.built_in_key:
        args.key = args.built_in_key
    elif args.sealed:
        args.key = os.path.join(prefix.scratch, "support.key")
        subprocess.run(["age-keygen", "-o", args.key], check=True, capture_output=True)
        public = subprocess.run(["age-keygen", "-y", args.key], check=True, capture_output=True).stdout.decode().strip()
        seal_options = ["--recipient", public]
    try:
        result = prefix.wine(exe, *seal_options, capture_output=True, timeout=400)
    finally:
        holder.kill()
        holder.wait()
    out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    print(out)
    check(result.returncode == 0, f"exit code {result.returncode}")
    lines = [l for l in out.split("\n") if l]
    archive_lines = [l for l in lines if l.startswith("Archive: ")]
    archive_windows = archive_lines[-1].removeprefix("Archive: ") if archive_lines else ""
    suffix = r"\.zip\.age" if args.sealed else r"\.zip"
    match = re.fullmatch(r"C:\\users\\[^\\]+\\Desktop\\VKT_kelvorne_3\.4\.1_(\d+)_uins" + suffix, archive_windows)
    check(match is not None, f"archive name: {archive_windows}")
    if not match:
        return

    events = [l for l in lines if re.match(r"\[-?\d\.\d\d\] ", l)]
    parsed = [(float(e[1:].split("] ", 1)[0]), e.split("] ", 1)[1]) for e in events]
    # A progress line only when what it shows changes: the packing and the profile listing, which
    # send their text again and again, each show it once.
    repeated = [a for a, b in zip(parsed, parsed[1:]) if a[1] == b[1]]
    check(repeated == [], f"consecutive progress lines that show the same: {repeated}")
    for text in ("Creating ZIP archive...", "Listing AppData for Kelvorne..."):
        check([t for _, t in parsed].count(text) == 1, f"{text} shown {[t for _, t in parsed].count(text)} times")
    packing = [e for e in events if e.endswith("] Creating ZIP archive...")]
    own = [e for e in events if e.split("] ", 1)[1] in (
        "Starting log collection...", EARLIER_PACKAGE, "Starting system information collection...",
        "Detecting devices...", "Archive created", "Cleaning db and media folders...", "Finished")]
    own.insert(4, packing[0] if packing else "no packing event")
    # The bar only moves forward, and only the run's final events reach 100 %.
    fractions = [f for f, text in parsed if text != EARLIER_PACKAGE]
    check(fractions == sorted(fractions), f"progress goes back: {fractions}")
    check(all(f < 1.0 for f in fractions[:-4]), f"1.00 before the final events: {fractions}")
    slots = {text: f for f, text in parsed}
    for text, start in (("Collecting Software Logs...", 0.1), ("Collecting System Information...", 0.2625),
                        ("Collecting Event Logs...", 0.425), ("Collecting Device Information...", 0.5875)):
        check(abs(slots.get(text, -9) - start) <= 0.006, f"printed {text} at {slots.get(text)}, not {start}")
    check(all(0.8 <= float(e[1:5]) <= 0.9 for e in packing) and len(packing) == 1, f"packing events: {packing}")
    check(own == ["[0.00] Starting log collection...", f"[-1.00] {EARLIER_PACKAGE}",
                  "[0.10] Starting system information collection...",
                  "[0.75] Detecting devices...", "[0.80] Creating ZIP archive...", "[0.90] Archive created",
                  "[0.95] Cleaning db and media folders...", "[1.00] Finished"], f"run events: {own}")
    check(events[-3:-1] == ["[1.00] Collection completed", f"[1.00] Logs saved to: {archive_windows}"] and
          re.fullmatch(r"\[1\.00\] Personal data masked: \d+ values", events[-1]) is not None,
          f"final events: {events[-3:]}")

    archive = os.path.join(desktop, os.path.basename(archive_windows.replace("\\", "/")))
    check(os.path.isfile(archive), "archive on the desktop")
    unsealed = None
    if args.sealed:
        # The age tool opens what the run sealed; the ZIP inside is checked as an unsealed one.
        unsealed = os.path.join(prefix.scratch, "unsealed.zip")
        opened = subprocess.run(["age", "-d", "-i", args.key, "-o", unsealed, archive], capture_output=True)
        check(opened.returncode == 0, f"age -d: {opened.stderr.decode()}")
        if opened.returncode != 0:
            return
    check_plain_summary(lines, archive_windows, archive, args.password, "end-to-end", unsealed)
    with zipfile.ZipFile(unsealed or archive) as z:
        z.setpassword(args.password.encode())

        def read(name):
            return z.read(name) if name in z.namelist() else None

        names = z.namelist()
        print("entries:", names)
        check(z.testzip() is None, "every entry's CRC")
        # The user's name leaves in no path of the package, in no entry; the map stays behind.
        home = f"users\\{prefix.user}\\".lower()
        for name in names:
            data = z.read(name).lower()
            check(home.encode() not in data and home.encode("utf-16-le") not in data, f"{home} in {name}")
        check(not any(n.endswith(".map.json") for n in names), f"a map in the package: {names}")
        stem = os.path.basename(archive).split(".zip")[0]
        check(os.path.isfile(os.path.join(prefix.home, "AppData", "Local", "VKTTools", "masking", stem + ".map.json")),
              f"no map of {stem} in the user's local application data")
        check(names[0] == "installlocation.txt" and names[-2:] == ["skipped_files.txt", "manifest.json"],
              f"first and last: {names}")
        manifest = check_manifest(z, args.password, "end-to-end")
        if manifest:
            check(manifest["program"] == "vkt-collect.exe" and manifest["timestamp"] == int(match.group(1)),
                  f"manifest: {manifest['program']} {manifest['timestamp']}")
            check(manifest["targets"] == [{"key": "kelvorne", "version": "3.4.1", "install_location": INSTALL_FOLDER}],
                  f"manifest targets: {manifest['targets']}")
            check(step_names(manifest)[4:8] == ["Software Logs", "System Information", "Event Logs",
                                                "Device Information"], f"manifest steps: {manifest['steps']}")
            ran = sorted({c["program"] for c in manifest["commands"]})
            check(ran == sorted(["tasklist.exe", "powershell.exe", "dxdiag.exe", "systeminfo.exe", "ipconfig.exe",
                                 "netstat.exe", "arp.exe"]), f"manifest commands: {ran}")
            # Another program of the session (the holder) runs beside it: Wine may start its desktop
            # process inside dxdiag's job, which then never empties. dxdiag still ends once it has
            # itself ended and what it left has had its grace, far inside its 300 s limit.
            dxdiag = [c for c in manifest["commands"] if c["program"] == "dxdiag.exe"]
            check(dxdiag and not dxdiag[0]["timed_out"] and dxdiag[0]["seconds"] < 100,
                  f"dxdiag beside another program of the session: {dxdiag}")
        check(z.read("installlocation.txt").decode() == "kelvorne: C:\\Program Files\\Kelvorne\nVersion: 3.4.1\n",
              "installlocation.txt")
        order = ["dxdiag_output.txt", "devicemgr.txt", "AppList.txt", "ServiceList.txt", "powercfg.log",
                 "usb_devices.txt", "SystemInfo.txt", "NetworkInfo.txt"]
        fixed = [n for n in names if n in order]
        check(fixed == sorted(fixed, key=order.index) and names[1:1 + len(fixed)] == fixed, f"fixed names: {names}")
        check({"devicemgr.txt", "AppList.txt", "usb_devices.txt", "SystemInfo.txt", "NetworkInfo.txt"} <= set(fixed),
              f"reports present: {fixed}")
        network = (read("NetworkInfo.txt") or b"").decode("utf-8", "replace")
        check("IP Configuration" in network and "ARP Table" in network, f"NetworkInfo.txt content: {network[:300]!r}")
        system = (read("SystemInfo.txt") or b"").decode("utf-8", "replace")
        check(system.startswith("System Information"), f"SystemInfo.txt content: {system[:300]!r}")
        evtx = [n for n in names if n.startswith("EVTX/")]
        check(sorted(evtx) == ["EVTX/Application.evtx", "EVTX/HardwareEvents.evtx", "EVTX/System.evtx"], f"{evtx}")
        check(read("EVTX/System.evtx") == b"ElfFile System.evtx", "event log copied unchanged")
        kelvorne = [n for n in names if n.startswith("Kelvorne/")]
        check(kelvorne[:1] == ["Kelvorne/service.log"], f"service log first: {kelvorne}")
        check(read("Kelvorne/service.log") == INSTALL_FILES["resources/service/x64/service.log"].encode(),
              "service log held open for writing: content")
        expected_appdata = {"Kelvorne/APPDATA/Logs/today.log", "Kelvorne/APPDATA/Logs/2026/журнал_日志.txt",
                            "Kelvorne/APPDATA/settings.json", "Kelvorne/APPDATA/Cache/db/index",
                            "Kelvorne/APPDATA/Cache/media/thumb.bin", "Kelvorne/APPDATA/db/roaming.db"}
        appdata = set(kelvorne[1:])
        check(expected_appdata <= appdata, f"profile entries: {sorted(appdata)}")
        deep_entry = "/".join(["Kelvorne/APPDATA", first, second, third, "deep.log"])
        check(read(deep_entry) == b"deep down\n", f"the 300+ character path packed as {deep_entry}")
        check("Kelvorne/APPDATA/locked.db" not in names, "the file held with no sharing is not in the archive")
        check(not any("precious" in n for n in names), "the archive does not follow the link")
        check(read("Kelvorne/APPDATA/Logs/2026/журнал_日志.txt") == PROFILE_FILES["Logs/2026/журнал_日志.txt"].encode(),
              "non-ASCII entry")
        check(not any(n.startswith("ORVYN/") for n in names), "nothing for ORVYN")
        skipped = z.read("skipped_files.txt").decode().split("\n")
        check(skipped[-1] == "", "skipped_files.txt ends in a line feed")
        for line in ("ORVYN is not installed", "AppData directory not found: ORVYN"):
            check(line in skipped, f"skipped_files.txt lacks {line!r}: {skipped}")
        # The paths name the user by their pseudonym.
        masked_roaming = re.escape(roaming_windows).replace(re.escape(f"\\users\\{prefix.user}\\"),
                                                    r"\\users\\user-[0-9a-f]{6}\\")
        links = [l for l in skipped if re.fullmatch("Not packed, it is a link: " + masked_roaming + r"\\Cache\\media\\link", l)]
        check(len(links) == 1, f"skipped_files.txt names the link it did not follow: {skipped}")
        locked = [l for l in skipped if "Kelvorne" in l and l not in links]
        check(len(locked) == 1 and re.fullmatch(r"Failed to copy: " + masked_roaming +
                                                r"\\locked\.db - .+ \(os error 32\)", locked[0]) is not None,
              f"only the file held with no sharing is missing for Kelvorne: {skipped}")

    check_inspection(args, prefix, archive, archive_windows)
    if args.built_in_key:
        check_recipient_replaces_built_in_key(args, prefix)

    check(not any(n.startswith("VKT_logs_") for d in (os.path.join(home, "AppData", "Local", "Temp"),
                                                     os.path.join(home, "Temp"), os.path.join(c, "windows", "temp"))
                  if os.path.isdir(d) for n in os.listdir(d)), "staging folder deleted")
    check(os.path.exists(os.path.join(desktop, "VKT_kelvorne_0.9_1_uins.zip")), "earlier package untouched")
    check(not os.path.exists(os.path.join(install, "db")), "install folder db deleted")
    check(not os.path.exists(os.path.join(install, "media")), "install folder media deleted")
    check(not os.path.exists(os.path.join(install, "plugins", "Media")), "media beside nested db deleted")
    check(os.path.exists(os.path.join(install, "plugins", "db")), "nested db kept")
    check(os.path.exists(os.path.join(install, "a", "b", "c", "media")), "media beside a depth-4 db kept")
    check(not os.path.exists(os.path.join(roaming, "db")), "roaming db deleted")
    check(os.path.exists(os.path.join(roaming, "Cache", "db")), "roaming Cache/db kept")
    # Wine cannot remove a Linux symlink as a link (Windows can), so the media folder that holds
    # one stays behind with a warning, and the link's target is intact.
    check(re.search(r"WARNING: 删除media文件夹失败: C:\\users\\[^\\]+\\AppData\\Roaming\\kelvorne\\Cache\\media - ", out)
          is not None, "a warning for the media folder that holds the link")
    check(os.path.exists(os.path.join(outside, "precious.txt")), "the link's target survived")
    check(os.path.exists(os.path.join(programdata, "x", "DB")), "ProgramData DB kept")
    check(not os.path.exists(os.path.join(programdata, "x", "MEDIAS")), "ProgramData MEDIAS deleted")
    check(os.path.exists(os.path.join(roaming, "settings.json")), "profile files kept")
    check(not os.path.exists(os.path.join(roaming, first, second, "media")), "media folder at a long path deleted")
    check(os.path.exists(os.path.join(roaming, first, second, "db")), "db beside it kept")
    check(os.path.exists(os.path.join(roaming, first, second, third, "deep.log")), "deep profile file kept")


def check_recipient_replaces_built_in_key(args, prefix):
    """A run of the same program given --recipient seals for that key alone, not the carried one."""
    key = os.path.join(prefix.scratch, "own.key")
    subprocess.run(["age-keygen", "-o", key], check=True, capture_output=True)
    public = subprocess.run(["age-keygen", "-y", key], check=True, capture_output=True).stdout.decode().strip()
    folder = os.path.join(prefix.scratch, "own")
    os.makedirs(folder)
    result = prefix.wine(args.exe, "--quiet", "--recipient", public, "--output", prefix.windows_path(folder),
                         capture_output=True, timeout=400)
    check(result.returncode == 0, f"run with --recipient: exit {result.returncode}")
    packages = [name for name in os.listdir(folder) if name.endswith(".zip.age")]
    check(len(packages) == 1, f"one sealed package: {os.listdir(folder)}")
    if len(packages) != 1:
        return
    package = os.path.join(folder, packages[0])
    check(subprocess.run(["age", "-d", "-i", key, "-o", os.devnull, package], capture_output=True).returncode == 0,
          "the given key opens it")
    check(subprocess.run(["age", "-d", "-i", args.built_in_key, "-o", os.devnull, package],
                         capture_output=True).returncode != 0, "the carried key does not")


def check_inspection(args, prefix, archive, archive_windows):
    """The support staff's reader on the run's archive: read whole and consistent with its
    manifest, and the facts of this run and machine in its summary."""
    keys = ["--identity", "Z:" + args.key.replace("/", "\\")] if args.sealed else []
    result = prefix.wine(os.path.join(args.build, "vkt-inspect.exe"), archive_windows, *keys, capture_output=True,
                         timeout=300)
    summary = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    print(summary)
    lines = summary.split("\n")
    check(result.returncode == 0 and lines[0].startswith(os.path.basename(archive) + ": OK (")
          and lines[0].endswith(", consistent with manifest.json)"), f"vkt-inspect: exit {result.returncode}, {lines[0]!r}")
    if args.sealed:
        check(re.search(r"^  Sealed +age v1 for 1 recipient\(s\), its \d+ chunk\(s\) checked", summary, re.M)
              is not None, "vkt-inspect: the seal opened with the key and every chunk checked")
    check(re.search(r"^  Made by +vkt-collect\.exe \d+\.\d+\.\d+, language (en|zh|ru)$", summary, re.M) is not None,
          "vkt-inspect: the program and version from the manifest")
    check(re.search(r"^  Failed steps +none$", summary, re.M) is not None, "vkt-inspect: no step failed")
    check(re.search(r"^  Targets +kelvorne 3\.4\.1 in C:\\Program Files\\Kelvorne$", summary, re.M | re.I) is not None,
          "vkt-inspect: the target, its version and its folder")
    check(re.search(r"^  Maker's device +not detected$", summary, re.M) is not None, "vkt-inspect: no maker's device")
    for name in ("EVTX/Application.evtx", "EVTX/HardwareEvents.evtx", "EVTX/System.evtx"):
        check(any(re.fullmatch(r"(  Event logs)? +" + re.escape(name) + r" \d+ bytes", l) for l in lines),
              f"vkt-inspect: event log {name} and its size")
    check(any(re.fullmatch(r"(  Issues \(\d+\))? +ORVYN is not installed", l) for l in lines), "vkt-inspect: the issues")
    check(re.search(r"^  Service log +Kelvorne/service\.log: 0 last error or warning line\(s\)$", summary, re.M)
          is not None, "vkt-inspect: the service log, which holds no errors")


if __name__ == "__main__":
    sys.exit(main())
