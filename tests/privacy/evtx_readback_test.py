#!/usr/bin/env python3
"""Event logs rewritten by evtx_mask_tool, read back by readers that share no code with ours:
python-evtx (module Evtx) and libevtx's evtxexport and evtxinfo. For each fixture: every
chunk's two checksums verify (zlib here, and python-evtx's own check); the records keep their
count and numbers; every rewritten record renders to XML that parses; evtxexport exports as many
records, without an error; evtxinfo says the same of both files (records, recovered records,
corruption, flags); and the personal data of the original is in none of it."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402

FILE_HEADER = 4096
CHUNK = 65536

# file; personal data in its records as UTF-16 text and as binary SIDs; whether the readers
# render its records
FIXTURES = [
    ("system.evtx", ["DESKTOP-2KGM189", "WIN-P4SIAA0SQCO", "\\Users\\tony\\"],
     ["S-1-5-21-2595688666-2948619230-3055395256-1001"], True),
    ("new-user-security.evtx", ["IE8Win7", "IEUser", "WIN-QALA5Q3KJ43$", "WORKGROUP"],
     ["S-1-5-21-3463664321-2923530833-3546627382-1000"], True),
    # A forwarded event without templates, whose element starts have no dependency identifier:
    # python-evtx 0.6.1 and libevtx 20181227 render neither the original nor the rewritten one, so
    # its text is checked in the raw records only (the C++ test reads it whole).
    ("MSExchange_Management_wec.evtx", ["WEC.ave.local", "Administrateur", "test2@example.com",
                                        "S-1-5-21-186559946-3925841745-111227986-500"], [], False),
]


def readers_or_exit():
    try:
        import Evtx.Evtx  # noqa: F401
    except ImportError:
        sys.exit("python-evtx is missing (module Evtx): run scripts/setup, which installs python3-evtx")
    for tool in ("evtxexport", "evtxinfo"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/setup, which installs libevtx-utils")


def run(command):
    result = subprocess.run(command, capture_output=True, timeout=300)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def chunks(data):
    """(offset, chunk) for every block that begins like a chunk."""
    for at in range(FILE_HEADER, len(data) - CHUNK + 1, CHUNK):
        if data[at:at + 8] == b"ElfChnk\0":
            yield at, data[at:at + CHUNK]


def free_space(chunk):
    return struct.unpack_from("<I", chunk, 48)[0]


def checksums_verify(chunk):
    header, records = struct.unpack_from("<I", chunk, 124)[0], struct.unpack_from("<I", chunk, 52)[0]
    return (zlib.crc32(chunk[:120] + chunk[128:512]) == header
            and zlib.crc32(chunk[512:free_space(chunk)]) == records)


def sid_bytes(sid):
    """"S-1-5-21-..." in its binary form: revision, count, 48-bit authority, sub-authorities."""
    revision, authority, *subs = (int(field) for field in sid.split("-")[1:])
    return struct.pack(f"<BB6s{len(subs)}I", revision, len(subs), authority.to_bytes(6, "big"), *subs)


def in_records(data, needle):
    return any(needle in chunk[512:free_space(chunk)] for _, chunk in chunks(data))


def read_with_python_evtx(path):
    """Each chunk's own verdict on its checksums (for blocks that are chunks), each record's
    number and its XML (None when python-evtx cannot render it)."""
    import Evtx.Evtx as evtx
    verdicts, records = [], []
    with evtx.Evtx(path) as log:
        for chunk in log.chunks():
            if chunk.check_magic():
                verdicts.append(chunk.verify())
            for record in chunk.records():
                try:
                    text = record.xml()
                except Exception:  # noqa: BLE001 - a reader's failure is what is compared
                    text = None
                records.append((record.record_num(), text))
    return verdicts, records


def exported(path):
    """evtxexport's records and its complaints (lines of its libraries, "Unable to ...")."""
    code, out, err = run(["evtxexport", path])
    complaints = [line for line in (out + err).splitlines()
                  if line.startswith(("Unable", "lib", "export_handle")) or "corrupt" in line.lower()]
    return code, out, out.count("Event number"), complaints


def info(path):
    """evtxinfo's lines, but the log type, which it takes from the first record's channel name, and
    the recovered records, the older copies behind the records, which the rewrite clears: their
    count, apart."""
    code, out, err = run(["evtxinfo", path])
    check(code == 0, f"evtxinfo {path}: exit code {code}: {err}")
    lines = [line.strip() for line in out.splitlines() if line.strip() and not line.strip().startswith("Log type")]
    recovered = [line for line in lines if line.startswith("Number of recovered records")]
    count = int(recovered[0].split(":")[1]) if recovered else 0
    return [line for line in lines if line not in recovered], count


def check_fixture(tool, folder, name, texts, sids, renders):
    original_path = os.path.join(folder, name)
    rewritten_path = os.path.join(folder, "rewritten-" + name)
    code, out, err = run([tool, original_path, rewritten_path])
    if not check(code == 0, f"{name}: evtx_mask_tool failed: {err}"):
        return
    print(f"{name}: {out.strip()}")
    with open(original_path, "rb") as file:
        original = file.read()
    with open(rewritten_path, "rb") as file:
        rewritten = file.read()

    # Our own reading: the file header as it was, every chunk sound, the personal data gone.
    check(len(rewritten) == len(original) and rewritten[:FILE_HEADER] == original[:FILE_HEADER],
          f"{name}: the size or the file header changed")
    check(zlib.crc32(rewritten[:120]) == struct.unpack_from("<I", rewritten, 124)[0],
          f"{name}: the file header's checksum does not verify")
    rewritten_chunks = list(chunks(rewritten))
    check(len(rewritten_chunks) == len(list(chunks(original))), f"{name}: chunks were lost")
    for at, chunk in rewritten_chunks:
        check(checksums_verify(chunk), f"{name}: the chunk at {at:#x} does not verify")
    raw = [(text, text.encode("utf-16-le")) for text in texts] + [(sid, sid_bytes(sid)) for sid in sids]
    for text, needle in raw:
        check(in_records(original, needle), f"{name}: '{text}' is not in the original: the fixture changed")
        check(needle not in rewritten[FILE_HEADER:], f"{name}: '{text}' is still in the file")
    personal = texts + sids

    # python-evtx: the same records, each chunk sound by its own check, every record rendered.
    original_verdicts, original_records = read_with_python_evtx(original_path)
    verdicts, records = read_with_python_evtx(rewritten_path)
    check(verdicts == [True] * len(original_verdicts),
          f"{name}: python-evtx finds chunks whose checksums do not verify: {verdicts}")
    check([number for number, _ in records] == [number for number, _ in original_records],
          f"{name}: python-evtx reads other record numbers ({len(records)} records, "
          f"{len(original_records)} before)")
    if renders:
        check(all(text is not None for _, text in original_records),
              f"{name}: python-evtx no longer renders every original record: see FIXTURES")
        original_xml = "\n".join(text or "" for _, text in original_records)
        rewritten_xml = []
        for number, text in records:
            if not check(text is not None, f"{name}: python-evtx cannot render record {number}"):
                continue
            try:
                ElementTree.fromstring(text)
            except ElementTree.ParseError as error:
                check(False, f"{name}: record {number}'s XML does not parse: {error}")
            rewritten_xml.append(text)
        for text in personal:
            check(text in original_xml, f"{name}: '{text}' is not in the original's XML")
            check(not any(text in xml for xml in rewritten_xml), f"{name}: '{text}' is still in the XML")
    else:
        check(all(text is None for _, text in original_records + records),
              f"{name}: python-evtx renders records of this fixture now: let FIXTURES say so")

    # libevtx: as many records exported without a complaint; the same verdict on both files.
    code, out, count, complaints = exported(rewritten_path)
    original_code, _, original_count, _ = exported(original_path)
    if renders:
        check(code == 0 and not complaints, f"{name}: evtxexport complains: {complaints[:5]}")
        check(count == original_count == len(original_records),
              f"{name}: evtxexport exports {count} records, {original_count} of the original, "
              f"python-evtx reads {len(original_records)}")
        for text in personal:
            check(text not in out, f"{name}: '{text}' is still in evtxexport's output")
    else:
        check(code != 0 and original_code != 0,
              f"{name}: evtxexport exports this fixture now: let FIXTURES say so")
    (original_info, _), (rewritten_info, recovered) = info(original_path), info(rewritten_path)
    check(rewritten_info == original_info,
          f"{name}: evtxinfo says {rewritten_info} of the rewritten file, {original_info} of the original")
    check(recovered == 0, f"{name}: evtxinfo recovers {recovered} older records from the rewritten file")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixtures", required=True)
    args = parser.parse_args()
    readers_or_exit()
    with tempfile.TemporaryDirectory() as folder:
        for name, texts, sids, renders in FIXTURES:
            shutil.copyfile(os.path.join(args.fixtures, name), os.path.join(folder, name))
            check_fixture(args.tool, folder, name, texts, sids, renders)
    return outcome("every rewritten event log reads back whole, sound and without its personal data")


if __name__ == "__main__":
    sys.exit(main())
