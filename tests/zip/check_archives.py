#!/usr/bin/env python3
"""Runs the Windows fixture program under Wine, then checks every archive it wrote with tools
that are not ours: Info-ZIP unzip (test, list, extract), 7-Zip (test, extract) and Python's
zipfile (names, flags, attributes, time, CRC and content of every entry)."""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402

# Python decrypts traditional ZIP encryption slowly; larger entries are left to unzip and 7z.
PYTHON_READ_LIMIT = 8 * 1024 * 1024


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_manifest(path):
    manifest = {"entries": []}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "entry":
                manifest["entries"].append((fields[1], fields[2]))
            else:
                manifest[fields[0]] = fields[1:]
    return manifest


def run(command, **kwargs):
    # Info-ZIP prints and extracts UTF-8 names as such only in a UTF-8 locale.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return subprocess.run(command, capture_output=True, env=env, **kwargs)


def compare_tree(label, root, entries, out):
    """Every expected entry extracted with the right bytes, and nothing else."""
    found = set()
    for dirpath, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    check(found == {name for name, _ in entries}, f"{label}: extracted names {sorted(found)}")
    for name, expected in entries:
        path = os.path.join(root, name)
        if os.path.isfile(path):
            with open(path, "rb") as got, open(os.path.join(out, expected), "rb") as want:
                check(got.read() == want.read(), f"{label}: content of {name}")


def check_archive(stem, out, passwords, work):
    manifest = read_manifest(os.path.join(out, stem + ".manifest"))
    archive = os.path.join(out, stem + ".zip")
    password = passwords[manifest["password"][0]]
    entries = manifest["entries"]
    names = [name for name, _ in entries]
    label = stem + ".zip"
    print(f"{label}: {len(entries)} entries, outcome {manifest['outcome'][0]}")

    # Info-ZIP: the listing, the test of every entry, the extracted files.
    listing = run(["unzip", "-Z1", archive])
    check(listing.returncode == 0, f"{label}: unzip -Z1 exit {listing.returncode}")
    check(listing.stdout.decode("utf-8", "replace").splitlines() == names,
          f"{label}: unzip lists {listing.stdout!r}")
    tested = run(["unzip", "-t", "-P", password, archive])
    check(tested.returncode == 0 and b"No errors detected" in tested.stdout,
          f"{label}: unzip -t: {tested.stdout[-500:]!r} {tested.stderr[-500:]!r}")
    unzip_dir = os.path.join(work, stem + "_unzip")
    extracted = run(["unzip", "-q", "-P", password, "-d", unzip_dir, archive])
    check(extracted.returncode == 0, f"{label}: unzip -x exit {extracted.returncode} {extracted.stderr!r}")
    compare_tree(label + " (unzip)", unzip_dir, entries, out)

    # 7-Zip.
    tested = run(["7z", "t", "-p" + password, archive])
    check(tested.returncode == 0 and b"Everything is Ok" in tested.stdout,
          f"{label}: 7z t: {tested.stdout[-500:]!r} {tested.stderr[-500:]!r}")
    seven_dir = os.path.join(work, stem + "_7z")
    extracted = run(["7z", "x", "-y", "-p" + password, "-o" + seven_dir, archive])
    check(extracted.returncode == 0, f"{label}: 7z x exit {extracted.returncode}")
    compare_tree(label + " (7z)", seven_dir, entries, out)

    # Python's zipfile: the header fields and, for entries it can decrypt in good time, the data.
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        check([i.filename for i in infos] == names, f"{label}: zipfile names {[i.filename for i in infos]}")
        times = {i.date_time for i in infos}
        check(len(times) == 1, f"{label}: one time for all entries, got {times}")
        if manifest["time"][0] == "utc-now":
            stored = datetime.datetime(*infos[0].date_time, tzinfo=datetime.timezone.utc)
            now = datetime.datetime.now(datetime.timezone.utc)
            check(abs((now - stored).total_seconds()) < 600, f"{label}: time {stored} is not UTC now ({now})")
        else:
            check(infos[0].date_time == tuple(datetime.datetime.fromisoformat(manifest["time"][0]).timetuple())[:6],
                  f"{label}: time {infos[0].date_time}")
        for info, (name, expected) in zip(infos, entries):
            with open(os.path.join(out, expected), "rb") as f:
                want = f.read()
            ascii_name = all(ord(c) < 128 for c in name)
            check(info.flag_bits & 0x1, f"{label}: {name} is not encrypted")
            check(info.flag_bits & 0x8, f"{label}: {name} has no data descriptor flag")
            check(bool(info.flag_bits & 0x800) == (not ascii_name), f"{label}: {name} UTF-8 flag {info.flag_bits:#x}")
            check(info.compress_type == zipfile.ZIP_DEFLATED, f"{label}: {name} method {info.compress_type}")
            check(info.create_system == 3, f"{label}: {name} made by {info.create_system}")
            check(info.external_attr >> 16 == 0o100755, f"{label}: {name} mode {info.external_attr >> 16:o}")
            check(info.file_size == len(want), f"{label}: {name} size {info.file_size} != {len(want)}")
            check(info.CRC == zlib.crc32(want), f"{label}: {name} CRC")
            if len(want) <= PYTHON_READ_LIMIT:
                try:
                    got = z.read(info, pwd=password.encode())
                except Exception as e:  # a wrong CRC or password is an exception here
                    got = None
                    check(False, f"{label}: zipfile cannot read {name}: {e}")
                check(got is None or got == want, f"{label}: zipfile content of {name}")
                # A wrong password passes the one-byte header check once in 256 tries; an empty
                # entry then has no data whose CRC could catch it, so only entries with data
                # prove that the password matters.
                if want:
                    try:
                        z.read(info, pwd=b"not the password")
                        check(False, f"{label}: {name} opens with a wrong password")
                    except Exception:  # "Bad password", a bad CRC or broken deflate data
                        pass


def check_same_data(out, stems):
    """The compressed data (sizes and CRCs) is the same whatever the number of threads."""
    listings = {}
    for stem in stems:
        with zipfile.ZipFile(os.path.join(out, stem + ".zip")) as z:
            listings[stem] = [(i.filename, i.CRC, i.compress_size, i.file_size) for i in z.infolist()]
    for stem in stems[1:]:
        check(listings[stem] == listings[stems[0]], f"{stem} differs from {stems[0]}: {listings[stem]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    passwords = {"build": args.password, "given": "fixture Pa55 w0rd!"}

    work = tempfile.mkdtemp(prefix="vkt_zip_")
    try:
        out = os.path.join(work, "out")
        os.makedirs(out)
        fixture = run([args.emulator, args.fixture, windows_path(out), passwords["given"]], timeout=500)
        sys.stdout.write(fixture.stdout.decode("utf-8", "replace"))
        check(fixture.returncode == 0, f"fixture exit {fixture.returncode}: {fixture.stderr.decode('utf-8', 'replace')}")
        stems = sorted(f[: -len(".manifest")] for f in os.listdir(out) if f.endswith(".manifest"))
        check(stems == ["collection", "collection_locked", "collection_one_thread", "writer_entries", "writer_entries_one_thread",
                        "writer_entries_three_threads", "writer_unfinished"], f"archives written: {stems}")
        for stem in stems:
            check_archive(stem, out, passwords, work)
        check_same_data(out, ["writer_entries", "writer_entries_one_thread", "writer_entries_three_threads"])
        check_same_data(out, ["collection", "collection_one_thread"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome("all archives pass unzip, 7z and zipfile")


if __name__ == "__main__":
    sys.exit(main())
