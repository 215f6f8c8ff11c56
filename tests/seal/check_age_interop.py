#!/usr/bin/env python3
"""Our seal against the real `age` tool, both ways: what our sealer writes opens with
`age -d -i KEY`, and what `age -r` writes (empty, one byte, a whole chunk, a chunk and a byte,
several MB, several recipients) opens with our reader, byte for byte. Copies of those files
with a flipped bit in the header, in a chunk, in the last chunk, or cut, are refused, each with
what it names."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, outcome  # noqa: E402

CHUNK = 64 * 1024
SEALED_CHUNK = CHUNK + 16


def run(command, data=b""):
    result = subprocess.run(command, input=data, capture_output=True, timeout=300)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


def key_pair(folder, name):
    path = os.path.join(folder, name)
    code, _, err = run(["age-keygen", "-o", path])
    assert code == 0, err
    code, public, err = run(["age-keygen", "-y", path])
    assert code == 0, err
    return path, public.decode().strip()


def payload_start(sealed):
    """Where the first chunk begins: after the header's MAC line and the 16-byte nonce."""
    return sealed.index(b"\n", sealed.index(b"\n---") + 1) + 1 + 16


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args()
    sizes = [0, 1, CHUNK - 1, CHUNK, CHUNK + 1, 3 * 1024 * 1024 + 7]

    with tempfile.TemporaryDirectory() as folder:
        support, support_public = key_pair(folder, "support.key")
        other, other_public = key_pair(folder, "other.key")
        stranger, _ = key_pair(folder, "stranger.key")

        for size in sizes:
            plain = os.urandom(size)
            # Ours to age, for one recipient and for two (each of them opens it).
            for recipients in ([support_public], [support_public, other_public]):
                code, sealed, err = run([args.tool, "seal", *recipients], plain)
                check(code == 0, f"{size} bytes: our sealer failed: {err}")
                for key in ([support, other] if len(recipients) == 2 else [support]):
                    code, opened, err = run(["age", "-d", "-i", key], sealed)
                    check(code == 0 and opened == plain,
                          f"{size} bytes for {len(recipients)} recipient(s): age -d does not give them back: {err}")
            # age's to ours.
            for recipients in ([support_public], [other_public, support_public]):
                command = ["age"] + [a for r in recipients for a in ("-r", r)]
                code, sealed, err = run(command, plain)
                assert code == 0, err
                code, opened, err = run([args.tool, "open", support], sealed)
                check(code == 0 and opened == plain,
                      f"{size} bytes from age for {len(recipients)} recipient(s): our reader: {err}")
            code, _, err = run([args.tool, "open", stranger], sealed)
            check(code == 1 and "none of the given keys opens it" in err,
                  f"{size} bytes: another key: {err}")

        # age refuses our damaged files as we refuse its damaged files.
        plain = os.urandom(3 * CHUNK + 500)
        code, ours, _ = run([args.tool, "seal", support_public], plain)
        code, theirs, _ = run(["age", "-r", support_public], plain)
        for name, sealed in (("ours", ours), ("age's", theirs)):
            start = payload_start(sealed)
            mac = sealed.index(b"\n---") + 1

            def flipped(at, bit=1):
                damaged = bytearray(sealed)
                damaged[at] ^= bit
                return bytes(damaged)

            # The last chunk's flag lives in its nonce, not in the file: a cut at a chunk's end
            # leaves a last chunk sealed without it, and more bytes after the end make the real
            # last chunk one of the middle.
            cases = [
                ("a flipped bit in the version line", flipped(5), "the seal's header is damaged"),
                ("a flipped bit in the MAC", flipped(mac + 6, 4), "the seal's header is damaged"),
                ("a flipped bit in the first chunk", flipped(start + 10), "chunk 1 of 4"),
                ("a flipped bit in the third chunk", flipped(start + 2 * SEALED_CHUNK + 5), "chunk 3 of 4"),
                ("a flipped bit in the last chunk", flipped(len(sealed) - 3), "its last chunk (chunk 4 of 4)"),
                ("a cut at a chunk's end", sealed[:start + 3 * SEALED_CHUNK],
                 "ends after chunk 3 of 3, which is not its last chunk"),
                ("a cut inside a chunk", sealed[:start + 2 * SEALED_CHUNK + 1000], "(chunk 3 of 3) does not open"),
                ("a cut inside the header", sealed[:mac], "cut inside its header"),
                ("a chunk's worth of bytes after the end", sealed + sealed[start:start + SEALED_CHUNK],
                 "(chunk 5 of 5) does not open"),
            ]
            for case, damaged, named in cases:
                code, opened, err = run([args.tool, "open", support], damaged)
                check(code == 1 and named in err and opened == b"", f"{name}, {case}: our reader: {err}")
                code, _, err = run(["age", "-d", "-i", support], damaged)
                check(code != 0, f"{name}, {case}: age opens it")

    return outcome("age interoperability: every check passed")


if __name__ == "__main__":
    sys.exit(main())
