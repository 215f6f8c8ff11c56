#!/usr/bin/env python3
"""Runs the Windows fixture program under Wine, then checks every archive it wrote with tools
that are not ours: Info-ZIP unzip (test, list, extract), 7-Zip (test, extract) and Python's
zipfile (names, flags, attributes, time, CRC and content of every entry). With --set zip64-many
or zip64-large, the one ZIP64 archive of that set: tested by unzip and 7z, read by zipfile, and
its records read here byte by byte, ZIP64 exactly where it is needed."""
import argparse
import datetime
import os
import shutil
import struct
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
    manifest = {"entries": [], "incompressible": []}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "entry":
                manifest["entries"].append((fields[1], fields[2]))
            elif fields[0] == "incompressible":
                manifest["incompressible"].append(fields[1])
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
        # Random bytes are stored, not compressed: their data is their size, the encryption
        # header, 5 bytes per stored block of up to 65,535 bytes and each 1 MiB piece's end.
        for name in manifest["incompressible"]:
            info = z.getinfo(name)
            pieces = info.file_size // (1 << 20) + 1
            bound = info.file_size + 12 + 5 * (info.file_size // 65535 + pieces) + 8 * pieces
            check(info.file_size > 0 and info.compress_size <= bound,
                  f"{label}: {name} of {info.file_size} bytes takes {info.compress_size} (at most {bound})")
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


def check_standard(out, passwords, work):
    stems = sorted(f[: -len(".manifest")] for f in os.listdir(out) if f.endswith(".manifest"))
    check(stems == ["collection", "collection_locked", "collection_one_thread", "writer_entries", "writer_entries_one_thread",
                    "writer_entries_three_threads", "writer_unfinished"], f"archives written: {stems}")
    for stem in stems:
        check_archive(stem, out, passwords, work)
    check_same_data(out, ["writer_entries", "writer_entries_one_thread", "writer_entries_three_threads"])
    check_same_data(out, ["collection", "collection_one_thread"])


MAX_32 = 0xFFFFFFFF


def read_records(data):
    """The archive's records as written, read without zipfile: the end records, and per entry
    its central record, local header and data descriptor, each walked to the next record."""
    end = data.rfind(b"PK\x05\x06")
    check(end == len(data) - 22, "end record is not the last 22 bytes")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    records = {"end_count": count, "zip64_end": None}
    if data[end - 20:end - 16] == b"PK\x06\x07":
        at, = struct.unpack_from("<Q", data, end - 12)
        check(data[at:at + 4] == b"PK\x06\x06" and at + 56 == end - 20, f"ZIP64 end record at {at}")
        count, _, size, offset = struct.unpack_from("<QQQQ", data, at + 24)
        records["zip64_end"] = (count, size, offset)
    entries, at = [], offset
    for _ in range(count):
        check(data[at:at + 4] == b"PK\x01\x02", f"central record at {at}")
        made_by, version, crc, csize, usize, nl, xl, cl = struct.unpack_from("<HH8xIIIHHH", data, at + 4)
        local, = struct.unpack_from("<I", data, at + 42)
        name = data[at + 46:at + 46 + nl].decode("utf-8")
        extra = data[at + 46 + nl:at + 46 + nl + xl]
        entries.append({"name": name, "made_by": made_by, "version": version, "crc": crc,
                        "fields": (usize, csize, local), "extra": extra})
        at += 46 + nl + xl + cl
    check(at == offset + size, "central directory size")
    for e in entries:
        usize, csize, local = e["fields"]
        values = list(struct.unpack_from(f"<{len(e['extra']) // 8}Q", e["extra"], 4)) if e["extra"] else []
        # The ZIP64 extra field holds, in order, each value whose classic field says 0xFFFFFFFF.
        e["size"] = values.pop(0) if usize == MAX_32 else usize
        e["compressed"] = values.pop(0) if csize == MAX_32 else csize
        e["offset"] = values.pop(0) if local == MAX_32 else local
        check(not values, f"{e['name']}: ZIP64 extra field {e['extra'].hex()}")
        at = e["offset"]
        check(data[at:at + 4] == b"PK\x03\x04", f"{e['name']}: local header")
        version, _, _, _, _, lcrc, lcsize, lusize, nl, xl = struct.unpack_from("<HHHHHIIIHH", data, at + 4)
        e["local"] = {"version": version, "fields": (lcrc, lcsize, lusize),
                      "extra": data[at + 30 + nl:at + 30 + nl + xl]}
        at += 30 + nl + xl + e["compressed"]
        wide = bool(e["local"]["extra"])
        descriptor = struct.unpack_from("<IIQQ" if wide else "<IIII", data, at)
        check(descriptor == (0x08074b50, e["crc"], e["compressed"], e["size"]), f"{e['name']}: descriptor {descriptor}")
        at += 24 if wide else 16
        after = data[at:at + 4]
        check(after in (b"PK\x03\x04", b"PK\x01\x02"), f"{e['name']}: {after!r} after the descriptor")
    records["entries"] = entries
    return records


def check_classic_entry(e):
    check(e["version"] == 20 and e["made_by"] == 0x0314 and not e["extra"], f"{e['name']}: central {e}")
    check(e["local"]["version"] == 20 and not e["local"]["extra"] and e["local"]["fields"] == (0, 0, 0),
          f"{e['name']}: local header {e['local']}")


def test_with_tools(label, archive, password, entry_count):
    """unzip -t and 7z t, side by side: each decompresses and checks every entry."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    commands = {"unzip -t": ["unzip", "-t", "-P", password, archive], "7z t": ["7z", "t", "-p" + password, archive]}
    running = {name: subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
               for name, c in commands.items()}
    results = {name: (p.communicate(), p.returncode) for name, p in running.items()}
    (out, err), code = results["unzip -t"]
    check(code == 0 and b"No errors detected" in out, f"{label}: unzip -t: {out[-500:]!r} {err[-500:]!r}")
    (out, err), code = results["7z t"]
    check(code == 0 and b"Everything is Ok" in out and f"Files: {entry_count}".encode() in out,
          f"{label}: 7z t: {out[-500:]!r} {err[-500:]!r}")


def check_zip64_many(out, passwords, work):
    """70,000 entries: the ZIP64 end record and locator, and nothing else of ZIP64."""
    archive, password = os.path.join(out, "zip64_many.zip"), passwords["given"]
    expected = [(f"many/{i // 1000}/{i}.txt", f"entry {i}\n".encode() * (i % 3)) for i in range(70000)]
    with open(archive, "rb") as f:
        records = read_records(f.read())
    check(records["end_count"] == 0xFFFF, f"classic end record counts {records['end_count']}")
    check(records["zip64_end"] is not None and records["zip64_end"][0] == 70000,
          f"ZIP64 end record {records['zip64_end']}")
    check([e["name"] for e in records["entries"]] == [name for name, _ in expected], "names in the central directory")
    for e in records["entries"]:
        check_classic_entry(e)
    test_with_tools("zip64_many.zip", archive, password, len(expected))
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        check([i.filename for i in infos] == [name for name, _ in expected], "zipfile names")
        for info, (name, content) in zip(infos, expected):
            check(info.file_size == len(content) and info.CRC == zlib.crc32(content), f"{name}: size and CRC")
            check(z.read(info, pwd=password.encode()) == content, f"{name}: content")


def check_zip64_large(out, passwords, work):
    """An entry past 4 GiB between two small ones: only that entry has ZIP64 sizes."""
    archive, password = os.path.join(out, "zip64_large.zip"), passwords["given"]
    zeros = (4 << 30) + (1 << 20) + 123  # as the fixture writes them
    small = {"before.txt": b"before the large entry\n", "after.txt": b"after the large entry\n"}
    crc, chunk, left = 0, bytes(1 << 24), zeros
    while left:
        crc = zlib.crc32(chunk[:min(left, len(chunk))], crc)
        left -= min(left, len(chunk))
    with open(archive, "rb") as f:
        records = read_records(f.read())
    check(records["zip64_end"] is None, "no ZIP64 end record: nothing overflows there")
    entries = records["entries"]
    check([e["name"] for e in entries] == ["before.txt", "zeros.bin", "after.txt"], "names")
    for e in entries[0], entries[2]:
        check_classic_entry(e)
        content = small[e["name"]]
        check(e["size"] == len(content) and e["crc"] == zlib.crc32(content), f"{e['name']}: size, CRC")
    large = entries[1]
    check(large["version"] == 45 and large["made_by"] == 0x032D, f"zeros.bin: versions {large}")
    check(large["fields"][:2] == (MAX_32, MAX_32) and large["fields"][2] < MAX_32 and len(large["extra"]) == 20,
          f"zeros.bin: central fields {large['fields']} extra {large['extra'].hex()}")
    check(large["size"] == zeros and large["crc"] == crc, f"zeros.bin: size {large['size']}, CRC {large['crc']:#x}")
    # The local header comes before the data: ZIP64 extra field with both sizes zero.
    check(large["local"]["version"] == 45 and large["local"]["fields"] == (0, MAX_32, MAX_32)
          and large["local"]["extra"] == struct.pack("<HHQQ", 1, 16, 0, 0), f"zeros.bin: local header {large['local']}")
    test_with_tools("zip64_large.zip", archive, password, 3)
    with zipfile.ZipFile(archive) as z:
        infos = {i.filename: i for i in z.infolist()}
        large = infos["zeros.bin"]
        check(large.file_size == zeros and large.CRC == crc, f"zipfile: zeros.bin size {large.file_size}, CRC")
        # Decrypting 4 GiB in Python is too slow: unzip and 7z check the large entry's data and
        # CRC, zipfile reads the small ones around it.
        for name, content in small.items():
            check(z.read(name, pwd=password.encode()) == content, f"zipfile: {name}")


SETS = {"standard": check_standard, "zip64-many": check_zip64_many, "zip64-large": check_zip64_large}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--set", choices=sorted(SETS), default="standard")
    args = parser.parse_args()
    passwords = {"build": args.password, "given": "fixture Pa55 w0rd!"}

    work = tempfile.mkdtemp(prefix="vkt_zip_")
    try:
        out = os.path.join(work, "out")
        os.makedirs(out)
        fixture = run([args.emulator, args.fixture, windows_path(out), passwords["given"], args.set], timeout=500)
        sys.stdout.write(fixture.stdout.decode("utf-8", "replace"))
        check(fixture.returncode == 0, f"fixture exit {fixture.returncode}: {fixture.stderr.decode('utf-8', 'replace')}")
        SETS[args.set](out, passwords, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome(f"{args.set}: all archives pass unzip, 7z and zipfile")


if __name__ == "__main__":
    sys.exit(main())
