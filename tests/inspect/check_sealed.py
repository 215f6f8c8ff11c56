#!/usr/bin/env python3
"""vkt-inspect on sealed packages that the `age` tool makes: without --identity, with a key it
was not sealed to, with the right key among several (every check and the summary as for the
ZIP itself, --extract as well), and with a seal that is damaged or cut, which is named as the
seal's damage (which chunk), never as the ZIP's."""
import argparse
import io
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checks import check, outcome  # noqa: E402
from inspector import Inspector  # noqa: E402

SEALED_CHUNK = 64 * 1024 + 16
NAME = "VKT_kelvorne_3.4.1_1765870000_uins.zip"


def key_pair(folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["age-keygen", "-o", path], check=True, capture_output=True)
    public = subprocess.run(["age-keygen", "-y", path], check=True, capture_output=True).stdout.decode().strip()
    return path, public


def package():
    """A ZIP of three seal chunks and more: incompressible data, stored."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr("installlocation.txt", "kelvorne: C:\\Program Files\\Kelvorne\nVersion: 3.4.1\n")
        z.writestr("Kelvorne/APPDATA/data.bin", os.urandom(3 * 64 * 1024))
        z.writestr("skipped_files.txt", "ORVYN is not installed\n")
    return buffer.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inspect", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--windows", action="store_true")
    args = parser.parse_args()
    inspector = Inspector(args)

    with tempfile.TemporaryDirectory() as folder:
        support, support_public = key_pair(folder, "support.key")
        other, other_public = key_pair(folder, "other.key")
        plain = package()
        sealed = subprocess.run(["age", "-r", other_public, "-r", support_public], input=plain,
                                check=True, capture_output=True).stdout
        path = os.path.join(folder, NAME + ".age")
        with open(path, "wb") as f:
            f.write(sealed)

        def inspect(data, *options):
            with open(path, "wb") as f:
                f.write(data)
            code, objects, err = inspector.json(inspector.path(path), *options)
            return code, (objects[0] if len(objects) == 1 else {"problems": [err]})

        code, summary = inspect(sealed)
        check(code == 1 and summary["problems"] == ["sealed for the support staff's key; give --identity FILE"],
              f"without --identity: {code} {summary['problems']}")
        stranger, _ = key_pair(folder, "stranger.key")
        code, summary = inspect(sealed, "--identity", inspector.path(stranger))
        check(code == 1 and summary["problems"] == ["none of the given keys opens it"],
              f"with another key: {code} {summary['problems']}")

        # The right key in the second of two files; a comment and a blank line in the first.
        with open(stranger, "a") as f:
            f.write("\n# another\n\n")
        keys = ["--identity", inspector.path(stranger), "--identity", inspector.path(support)]
        code, summary = inspect(sealed, *keys)
        check(code == 0 and summary["ok"], f"with the right key: {code} {summary['problems']}")
        check(summary.get("sealed") == {"recipients": 2, "chunks": 4, "zip_size": len(plain)},
              f"the seal's facts: {summary.get('sealed')}")
        check(summary.get("entries") == 3 and summary.get("timestamp") == 1765870000 and
              summary.get("issues") == ["ORVYN is not installed"], f"the summary: {summary}")
        code, text, _ = inspector.run(inspector.path(path), *keys)
        check(f"{NAME}.age: OK (3 entries" in text and "Sealed          age v1 for 2 recipient(s), its 4 chunk(s) checked"
              in text, f"the text summary: {text}")

        # --extract as for the ZIP, into a folder named without ".zip.age" beside a second archive.
        out = os.path.join(folder, "out")
        plain_path = os.path.join(folder, "second.zip")
        with open(plain_path, "wb") as f:
            f.write(plain)
        code, _, err = inspector.run(inspector.path(path), inspector.path(plain_path), *keys,
                                     "--extract", inspector.path(out))
        extracted = os.path.join(out, NAME[:-4], "Kelvorne", "APPDATA", "data.bin")
        check(code == 0 and os.path.isfile(extracted) and os.path.isdir(os.path.join(out, "second")),
              f"--extract: {code} {err} {os.listdir(out) if os.path.isdir(out) else 'nothing'}")

        # Damage to the seal is the seal's, whichever chunk, and nothing of the ZIP is blamed.
        start = sealed.index(b"\n", sealed.index(b"\n---") + 1) + 1 + 16

        def flipped(at):
            damaged = bytearray(sealed)
            damaged[at] ^= 0x10
            return bytes(damaged)

        def swapped(at):
            """Another base64 character inside the MAC: still canonical, another value."""
            damaged = bytearray(sealed)
            damaged[at] = ord("A") if damaged[at] != ord("A") else ord("B")
            return bytes(damaged)

        cases = [
            ("a flipped bit in chunk 2", flipped(start + SEALED_CHUNK + 77),
             f"the seal is damaged: chunk 2 of 4 (bytes {start + SEALED_CHUNK} to {start + 2 * SEALED_CHUNK - 1} "
             "of the file) does not open"),
            ("another character in the MAC", swapped(sealed.index(b"\n---") + 8),
             "the seal's header is damaged: its MAC does not match"),
            ("a flipped bit in the last chunk", flipped(len(sealed) - 1),
             "the seal is damaged or cut: its last chunk (chunk 4 of 4) does not open"),
            ("a cut after chunk 2", sealed[:start + 2 * SEALED_CHUNK],
             "the seal is cut: it ends after chunk 2 of 2, which is not its last chunk"),
            ("a cut inside its header", sealed[:40], "the seal is cut inside its header"),
        ]
        for name, damaged, problem in cases:
            code, summary = inspect(damaged, *keys)
            check(code == 1 and summary["problems"] == [problem], f"{name}: {code} {summary['problems']}")

        # A key file that holds no key is a usage error, before any archive is read.
        bad = os.path.join(folder, "bad.key")
        with open(bad, "w") as f:
            f.write("# public key: " + support_public + "\n" + support_public + "\n")
        code, _, err = inspector.run(inspector.path(path), "--identity", inspector.path(bad))
        check(code == 2 and "line 2 holds no age secret key" in err, f"a key file without a key: {code} {err}")

    return outcome("sealed packages: every check passed")


if __name__ == "__main__":
    sys.exit(main())
