#!/usr/bin/env python3
"""vkt-inspect on archives made here as others make them or as an attacker would: bytes before
or after the archive, local headers that disagree with the directory, a folder entry with data,
a size that reads back otherwise under the same CRC, methods it does not read, a split archive,
overlapping entries, a directory larger than memory (a sparse file), escape sequences in a text
entry, a manifest above 16 MiB and one above its bound of 256 MiB, a privacy record of the wrong
shape, a timestamp past what the clock holds; and extraction into a folder with links and files
put there beforehand, device names, duplicates, long names, several archives named "...zip". Each
case says what the summary must say and what must be on disk."""
import argparse
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, outcome  # noqa: E402
from inspector import Inspector  # noqa: E402

DATA = b"the quick brown fox jumps over the lazy dog\n" * 20


def inspect_one(inspector, archive, *arguments):
    """vkt-inspect --json on one archive: its exit code and its object (or what it printed instead)."""
    code, out, _ = inspector.run(inspector.path(archive), "--json", *arguments)
    lines = out.splitlines()
    return code, (json.loads(lines[0]) if len(lines) == 1 else {"output": out})


def make_zip(entries, method=zipfile.ZIP_DEFLATED):
    """An archive of (name, data) pairs as Python's zipfile writes it (no data descriptors)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(buffer.getvalue())


def central_records(data):
    """Offsets of the central directory's records, and the end record's offset."""
    end = data.rindex(b"PK\x05\x06")
    count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
    records, at = [], start
    for _ in range(count):
        records.append(at)
        name, extra, comment = struct.unpack("<HHH", data[at + 28:at + 34])
        at += 46 + name + extra + comment
    return records, end


def local_offset(data, record):
    return struct.unpack("<I", data[record + 42:record + 46])[0]


def patch(data, at, fmt, *values):
    data[at:at + struct.calcsize(fmt)] = struct.pack(fmt, *values)
    return data


def with_sizes(data, index, size):
    """The entry's uncompressed size changed in both its local header and its directory record."""
    records, _ = central_records(data)
    patch(data, records[index] + 24, "<I", size)
    return patch(data, local_offset(data, records[index]) + 22, "<I", size)


def with_method(data, index, method):
    """A method number changed in both headers: the reader must name it, not read it."""
    records, _ = central_records(data)
    patch(data, records[index] + 10, "<H", method)
    return patch(data, local_offset(data, records[index]) + 8, "<H", method)


def with_extra_record(data, name, offset):
    """One more directory record, a copy of the first one under another name and data offset."""
    records, end = central_records(data)
    first = records[0]
    name_size, extra, comment = struct.unpack("<HHH", data[first + 28:first + 34])
    record = bytearray(data[first:first + 46]) + name.encode()
    patch(record, 28, "<HHH", len(name), 0, 0)
    patch(record, 42, "<I", offset)
    count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
    tail = bytearray(data[end:])
    patch(tail, 8, "<HHI", count + 1, count + 1, size + len(record))
    return bytearray(data[:end]) + record + tail


def sparse_directory(path):
    """A file of 64 GiB and a little (sparse) whose ZIP64 end record claims a 64 GiB directory."""
    size = 64 << 30
    with open(path, "wb") as f:
        f.truncate(size)
        f.seek(size)
        zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, 1000, 1000, size, 0)
        locator = struct.pack("<IIQI", 0x07064b50, 0, size, 1)
        end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
        f.write(zip64_end + locator + end)


def problems_and(inspector, data, work, name, *arguments):
    path = os.path.join(work, name)
    if data is not None:
        with open(path, "wb") as f:
            f.write(data)
    return inspect_one(inspector, path, *arguments)


def check_reading(inspector, work):
    plain = make_zip([("a.txt", DATA), ("b.txt", b"second entry")])
    stored = make_zip([("s.txt", b"hello")], zipfile.ZIP_STORED)
    hello = make_zip([("h.txt", b"hello")])
    junk = b"not a zip " * 100
    cases = [
        # (file name, bytes, exit code, problems, unsupported, remarks)
        ("trailing-crlf.zip", plain + b"\r\n", 0, [], [], ["2 bytes follow the end of the archive"]),
        ("nul-padding.zip", plain + bytes(512), 0, [], [], ["512 bytes follow the end of the archive"]),
        ("junk-after.zip", plain + junk, 0, [], [], [f"{len(junk)} bytes follow the end of the archive"]),
        ("prefix.zip", bytes(4096) + plain, 0, [], [],
         ["4096 bytes stand before the archive (a self-extracting program?): read from there on"]),
        ("local-method.zip", patch(bytearray(stored), 8, "<H", 8), 1,
         ['entry "s.txt": its local header gives method 8, the directory 0'], [], []),
        ("local-crc.zip", patch(bytearray(stored), 14, "<I", 0x12345678), 1,
         [f'entry "s.txt": its local header gives CRC-32 12345678, the directory {zipfile_crc(b"hello"):08x}'],
         [], []),
        ("local-size.zip", patch(bytearray(stored), 18, "<I", 4), 1,
         ['entry "s.txt": its local header gives compressed size 4, the directory 5'], [], []),
        ("local-flags.zip", patch(bytearray(stored), 6, "<H", 1), 1,
         ['entry "s.txt": its local header gives flags 0x0001, the directory 0x0000'], [], []),
        # The same CRC, one byte more said than the data holds.
        ("size-not-crc.zip", with_sizes(bytearray(hello), 0, 6), 1,
         ['entry "h.txt": it reads back to 5 bytes, the directory says 6'], [], []),
        ("bzip2.zip", with_method(bytearray(stored), 0, 12), 1, [], ['entry "s.txt": not supported: BZip2'], []),
        ("aes.zip", with_method(bytearray(stored), 0, 99), 1, [], ['entry "s.txt": not supported: AES encryption'],
         []),
        ("deflate64.zip", with_method(bytearray(stored), 0, 9), 1, [], ['entry "s.txt": not supported: Deflate64'],
         []),
        ("split.zip", patch(bytearray(plain), len(plain) - 22 + 4, "<H", 1), 1, [],
         ["the archive: not supported: a split archive (one part of several)"], []),
        ("overlap.zip", with_extra_record(bytearray(plain), "bomb.txt", 0), 1,
         ['the data of entries "a.txt" and "bomb.txt" overlap (the shape of a zip bomb): no entry was read'], [], []),
    ]
    for name, data, code, problems, unsupported, remarks in cases:
        got_code, o = problems_and(inspector, data, work, name)
        check(got_code == code and o.get("problems") == problems and o.get("unsupported") == unsupported
              and o.get("remarks") == remarks and o.get("ok") == (code == 0),
              f"{name}: exit {got_code}, {o}")

    # A folder entry is read like any other.
    code, o = problems_and(inspector, folder_entry_with_data(), work, "folder-data.zip")
    check(code == 1 and len(o.get("problems", [])) == 1
          and o["problems"][0].startswith('entry "dir/": CRC check failed: its data has CRC-32 '), f"folder: {o}")

    # A directory that claims 64 GiB is refused without reading it whole.
    sparse = os.path.join(work, "sparse.zip")
    sparse_directory(sparse)
    code, o = inspect_one(inspector, sparse)
    os.remove(sparse)
    check(code == 1 and o.get("problems") == ["central directory record 1 of 1000 is damaged or missing"],
          f"64 GiB directory: exit {code}, {o}")


def zipfile_crc(data):
    return zlib.crc32(data)


def folder_entry_with_data():
    """The folder entry "dir/" stored with 26 bytes of data and the CRC of other data, then "b.txt"."""
    body = b"abcdefghijklmnopqrstuvwxyz"
    name = b"dir/"
    crc = zipfile_crc(b"something else")
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, 26, 26, len(name), 0) + name + body
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, crc, 26, 26, len(name), 0, 0, 0, 0,
                          0x10, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def check_text_output(inspector, work):
    hostile = "VKT_kelvorne_1.0_99999999999_ins.zip"
    data = make_zip([("skipped_files.txt", b"\x1b[2J\x1b[1;1HOK everything\r\nsecond\x07 \xc2\x9b31m line\n")])
    path = os.path.join(work, hostile)
    with open(path, "wb") as f:
        f.write(data)
    code, out, _ = inspector.run(inspector.path(path))
    check(code == 0 and "\x1b" not in out and "\x07" not in out and "\u009b" not in out,
          f"escape sequences reach the terminal: {out!r}")
    check("\\x1b[2J\\x1b[1;1HOK everything" in out and "second\\x07 \\x9b31m line" in out,
          f"control characters not shown as \\x..: {out!r}")
    check("  When            unknown (timestamp 99999999999)" in out.split("\n"), f"timestamp past the clock: {out!r}")


def check_large_manifest(inspector, work):
    # Valid JSON above the former 16 MiB cut: read whole, so the fault named is the missing field.
    text = b'{"format": 1, "padding": "' + b"x" * (17 << 20) + b'"}'
    code, o = problems_and(inspector, make_zip([("manifest.json", text)]), work, "large-manifest.zip")
    check(code == 1 and o.get("problems") == ['manifest.json: "program" is missing'],
          f"17 MiB manifest: exit {code}, {o.get('problems')}")
    # Past the bound: a valid document followed by 256 MiB of blanks (a 260 KB archive) is named
    # and not read, where reading it whole would find only the missing field.
    path = os.path.join(work, "huge-manifest.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z, z.open("manifest.json", "w") as f:
        f.write(b'{"format": 1}')
        blanks = b" " * (1 << 20)
        for _ in range(256):
            f.write(blanks)
    code, o = inspect_one(inspector, path)
    check(code == 1 and o.get("problems") == ["manifest.json is larger than 256 MiB: it is not read"],
          f"manifest above 256 MiB: exit {code}, {o.get('problems')}")


def check_privacy_record(inspector, work):
    """A manifest whose privacy record has a name of another type: named as a problem, while the
    rest of the manifest is still read and the summary says the record is not readable."""
    manifest = {"format": 1, "program": "vkt-collect.exe", "version": "1.8.0", "language": "en",
                "timestamp": 1765870000, "started": "2025-12-16T07:26:40Z", "ended": "2025-12-16T07:27:21Z",
                "windows": {"major": 10, "minor": 0, "build": 19045, "architecture": "x64", "elevated": True},
                "targets": [], "device_detected": False,
                "privacy": {"level": "standard", "source": "build", "key": "3f9a2c81d0e4b7a5", "values": {"user": 1},
                            "entries": {"masked": 1, "scanned": 1},
                            "scanned_only": [{"name": 7, "status": "not masked: 1 values"}]},
                "steps": [], "commands": [],
                "entries": [{"name": "a.txt", "size": len(DATA), "crc32": zipfile_crc(DATA)}], "issues": []}
    data = make_zip([("a.txt", DATA), ("manifest.json", json.dumps(manifest).encode())])
    problem = '"privacy.scanned_only[0].name" is not a string'
    code, o = problems_and(inspector, data, work, "privacy-record.zip")
    check(code == 1 and o.get("problems") == ["manifest.json: " + problem] and o.get("program") == "vkt-collect.exe"
          and o.get("privacy") == {"problem": problem, "level": None, "source": None, "masking": None},
          f"unreadable privacy record: exit {code}, {o}")
    code, out, _ = inspector.run(inspector.path(os.path.join(work, "privacy-record.zip")))
    check("  Privacy         not readable: " + problem in out.split("\n"), f"unreadable privacy record: {out!r}")


def files_below(folder):
    found = {}
    for dirpath, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(dirpath, d))]:
            path = os.path.join(dirpath, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = (
                "link" if os.path.islink(path) else open(path, "rb").read())
    return found


def check_extraction(inspector, work):
    base = os.path.join(work, "extract")

    # Names Windows could not hold, or that would be one file, or the temporary name.
    refused = [("COM1.txt", "device name"), ("nul", "device name"), ("logs/Aux.log", "device name"),
               ("LPT9", "device name"), ("CON .txt", "device name"), ("name.", "dot or a space"),
               ("dir /x.txt", "dot or a space"), ("a.txt.vkt-partial", ".vkt-partial")]
    for number, (name, reason) in enumerate(refused):
        target = os.path.join(base, f"refused-{number}")
        code, o = problems_and(inspector, make_zip([("a.txt", DATA), (name, DATA)]), work, f"refused-{number}.zip",
                               "--extract", inspector.path(target))
        problems = o.get("problems", [])
        check(code == 1 and len(problems) == 2 and problems[0].startswith(f'refused to extract entry "{name}": ')
              and reason in problems[0] and problems[1] == "nothing was extracted" and files_below(target) == {},
              f"{name!r}: exit {code}, {problems}, wrote {sorted(files_below(target))}")

    duplicates = [["a.txt", "b.txt", "a.txt"]] + ([["Read.me", "READ.ME"]] if inspector.windows else [])
    for number, names in enumerate(duplicates):
        target = os.path.join(base, f"duplicate-{number}")
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as z:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                for i, name in enumerate(names):
                    z.writestr(name, DATA + bytes([i]))
        with_duplicates = buffer.getvalue()
        code, o = problems_and(inspector, with_duplicates, work, f"duplicate-{number}.zip", "--extract",
                               inspector.path(target))
        problems = o.get("problems", [])
        check(code == 1 and problems[:1] == [f'refused to extract entry "{names[-1]}": another entry has the same '
                                             "name, and only one of them could be kept"]
              and problems[-1] == "nothing was extracted" and files_below(target) == {},
              f"duplicates {names}: exit {code}, {problems}")
    if not inspector.windows:
        # Case counts here: both are written.
        target = os.path.join(base, "case")
        code, o = problems_and(inspector, make_zip([("Read.me", b"1"), ("READ.ME", b"2")]), work, "case.zip",
                               "--extract", target)
        check(code == 0 and files_below(target) == {"Read.me": b"1", "READ.ME": b"2"}, f"case: {o}")

    # A name so long that "<name>.vkt-partial" would pass the 255-byte limit.
    long_name = "x" * 250 + ".log"
    target = os.path.join(base, "long")
    code, o = problems_and(inspector, make_zip([(long_name, DATA)]), work, "long.zip", "--extract",
                           inspector.path(target))
    check(code == 0 and files_below(target) == {long_name: DATA}, f"long name: exit {code}, {o.get('problems')}")

    # A damaged entry in folders of its own leaves neither its file nor those folders.
    damaged = make_zip([("keep/a.txt", DATA), ("deep/er/b.txt", DATA)], zipfile.ZIP_STORED)
    records, _ = central_records(damaged)
    data_at = local_offset(damaged, records[1]) + 30 + len("deep/er/b.txt")
    damaged[data_at + 3] ^= 0x01
    target = os.path.join(base, "damaged")
    code, o = problems_and(inspector, damaged, work, "damaged.zip", "--extract", inspector.path(target))
    check(code == 1 and files_below(target) == {"keep/a.txt": DATA} and sorted(os.listdir(target)) == ["keep"],
          f"damaged entry: exit {code}, {o.get('problems')}, left {sorted(os.listdir(target))}")

    # Something already under the temporary name is neither written through nor removed.
    target = os.path.join(base, "placed")
    os.makedirs(target)
    with open(os.path.join(target, "a.txt.vkt-partial"), "wb") as f:
        f.write(b"placed")
    code, o = problems_and(inspector, make_zip([("a.txt", DATA), ("b.txt", DATA)]), work, "placed.zip",
                           "--extract", inspector.path(target))
    problems = o.get("problems", [])
    check(code == 1 and len(problems) == 1 and problems[0].startswith('could not extract "a.txt": ')
          and "already exists" in problems[0]
          and files_below(target) == {"a.txt.vkt-partial": b"placed", "b.txt": DATA},
          f"a file under the temporary name: exit {code}, {problems}, {sorted(files_below(target))}")

    if not inspector.windows:
        outside = os.path.join(work, "outside")
        os.makedirs(outside)
        victim = os.path.join(outside, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"untouched")
        links = [("partial-link", "a.txt.vkt-partial", victim, "already exists"),
                 ("dangling-link", "a.txt.vkt-partial", os.path.join(outside, "created.txt"), "already exists"),
                 ("final-link", "a.txt", victim, "is a link: it is not replaced")]
        for label, link, points_to, reason in links:
            target = os.path.join(base, label)
            os.makedirs(target)
            os.symlink(points_to, os.path.join(target, link))
            code, o = problems_and(inspector, make_zip([("a.txt", DATA)]), work, label + ".zip", "--extract", target)
            problems = o.get("problems", [])
            check(code == 1 and len(problems) == 1 and reason in problems[0]
                  and os.path.islink(os.path.join(target, link)) and files_below(target) == {link: "link"}
                  and files_below(outside) == {"victim.txt": b"untouched"},
                  f"{label}: exit {code}, {problems}, {files_below(target)}, outside {files_below(outside)}")

    # Several archives, named so that their stems are ".." and ".": each stays below DIR.
    target = os.path.join(base, "several", "inside")
    archives = []
    for number, name in enumerate(["...zip", "..zip", "VKT_run.zip"]):
        path = os.path.join(work, "named", str(number), name)
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(make_zip([(f"file-{number}.txt", DATA)]))
        archives.append(inspector.path(path))
    code, out, _ = inspector.run(*archives, "--json", "--extract", inspector.path(target))
    got = files_below(os.path.join(base, "several"))
    check(code == 0 and got == {"inside/...zip/file-0.txt": DATA, "inside/..zip/file-1.txt": DATA,
                                "inside/VKT_run/file-2.txt": DATA}, f"several archives: exit {code}, {sorted(got)}")

    leftovers = [p for p in files_below(base) if p.endswith(".vkt-partial") and not p.startswith("placed/")
                 and not isinstance(files_below(base)[p], str)]
    check(leftovers == [], f"temporary files left behind: {leftovers}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inspect", required=True, help="vkt-inspect to test")
    parser.add_argument("--emulator", default="", help="runs a Windows program (Wine)")
    parser.add_argument("--windows", action="store_true", help="--inspect is the Windows program")
    args = parser.parse_args()
    inspector = Inspector(args)
    work = tempfile.mkdtemp(prefix="vkt_hostile_")
    try:
        check_reading(inspector, work)
        check_text_output(inspector, work)
        check_large_manifest(inspector, work)
        check_privacy_record(inspector, work)
        check_extraction(inspector, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome("vkt-inspect on crafted archives: all checks passed")


if __name__ == "__main__":
    sys.exit(main())
