#!/usr/bin/env python3
"""Writes the benchmark corpus: a staging folder shaped like one a collection leaves (reports,
XML, large event logs, service logs, and the copies of two profile folders of logs, settings,
caches and media), about 300 MB in about 2,000 files, the same bytes for the same seed.

With --mix, only one roaming profile folder of about 150 MB ("Kelvorne/..."), for a whole
collection: "logs" is the mix of the archive corpus's profiles (mostly text); "binary" is heavier
in binary and already-compressed files (images, SQLite-like databases, zip and video fragments);
"many" is 70,000 small files (settings, cache entries and short logs, about 100 MB) in 2,100
folders of 30 to 40, where the cost per file outweighs the cost per byte.

usage: generate_corpus.py <folder> [--scale 1.0] [--seed 6] [--mix logs|binary|many]"""
import zlib
import argparse
import os
import random
import shutil
import struct

WORDS = ("device connected disconnected firmware update check started finished failed retry "
         "timeout profile saved loaded sync cloud session user settings render frame audio "
         "driver usb hid endpoint request response cache miss hit queue worker thread").split()
LEVELS = ("INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR")
MODULES = ("core", "ui", "net", "usb", "db", "media", "updater", "telemetry")


class Writer:
    def __init__(self, root, seed, scale):
        self.root = root
        self.rng = random.Random(seed)
        self.scale = scale
        self.files = 0
        self.bytes = 0
        # Programs log a fixed set of messages with changing values, and so do event sources.
        r = self.rng
        self.messages = [" ".join(r.choice(WORDS) for _ in range(r.randrange(3, 12))) for _ in range(120)]

    def size(self, n):
        return max(1, int(n * self.scale))

    def put(self, relative, data):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        self.files += 1
        self.bytes += len(data)

    @staticmethod
    def text_of(size, head, item):
        """`head`, then what `item()` returns, until the text holds `size` bytes."""
        out, total = [head], 0
        while total < size:
            piece = item()
            out.append(piece)
            total += len(piece)
        return "".join(out).encode()[:size]

    def log_text(self, size):
        r = self.rng
        t = r.randrange(1_700_000_000, 1_710_000_000)

        def line():
            nonlocal t
            t += r.randrange(0, 3)
            h, m, s = (t // 3600) % 24, (t // 60) % 60, t % 60
            words = r.choice(self.messages)
            return (f"2024-{1 + t % 12:02d}-{1 + t % 28:02d} {h:02d}:{m:02d}:{s:02d}.{r.randrange(1000):03d} "
                    f"[{r.choice(LEVELS)}] {r.choice(MODULES)}: {words} id={r.randrange(10**6)} "
                    f"elapsed={r.random() * 100:.3f}ms\n")
        return self.text_of(size, "", line)

    def report_text(self, size, title):
        r = self.rng
        return self.text_of(size, f"{title}\nCollected at: 2024-02-29 13:45:30\n{'-' * 60}\n",
                            lambda: f"{r.choice(WORDS).capitalize()} {r.choice(WORDS)}: {r.randrange(10**9):x} "
                                    f"{r.choice(WORDS)}\n")

    def xml_text(self, size):
        r = self.rng
        return self.text_of(size, '<?xml version="1.0" encoding="UTF-8"?>\n<Events>\n',
                            lambda: f'  <Event id="{r.randrange(10**5)}" level="{r.choice(LEVELS)}">'
                                    f"<Source>{r.choice(MODULES)}</Source><Message>"
                                    f"{' '.join(r.choice(WORDS) for _ in range(6))}</Message>"
                                    f"<Time>2024-02-{1 + r.randrange(28):02d}T{r.randrange(24):02d}:00:00Z</Time>"
                                    "</Event>\n")

    def evtx_like(self, size):
        """64 KiB chunks of binary records: headers, counters, times, GUIDs and UTF-16 text."""
        r = self.rng
        providers = [r.randbytes(16) for _ in range(24)]  # event sources repeat, as in real logs
        chunks = []
        record = 1
        produced = 0
        while produced < size:
            body = bytearray(b"ElfChnk\x00" + struct.pack("<QQQQ", record, record + 100, record, record + 100))
            body += bytes(128 - len(body))
            while len(body) < 65536 - 600:
                text = f"{r.choice(self.messages)} {r.randrange(10**6)}".encode("utf-16-le")
                payload = (struct.pack("<QQ", record, 133_500_000_000_000_000 + r.randrange(10**12)) + r.choice(providers)
                           + struct.pack("<HHI", r.randrange(8), r.randrange(2000), r.randrange(2**32)) + text)
                body += b"**\x00\x00" + struct.pack("<I", len(payload) + 12) + payload + struct.pack("<I", len(payload) + 12)
                record += 1
            body += bytes(65536 - len(body))
            chunks.append(bytes(body))
            produced += len(body)
        return b"".join(chunks)[:size]

    def binary_cache(self, size):
        """Half structured, half random, like a database page file or a thumbnail cache."""
        r = self.rng
        out = bytearray()
        while len(out) < size:
            if r.random() < 0.25:
                out += r.randbytes(r.randrange(256, 4096))
            else:
                key = r.choice(WORDS).encode()
                out += b"".join(struct.pack("<IH", r.randrange(1000), len(key)) + key for _ in range(r.randrange(50, 300)))
        return bytes(out[:size])


def generate(root, seed, scale):
    w = Writer(root, seed, scale)
    s = "staging"
    for name, size in (("dxdiag_output.txt", 1_200_000), ("devicemgr.txt", 500_000), ("AppList.txt", 200_000),
                       ("ServiceList.txt", 300_000), ("powercfg.log", 60_000), ("usb_devices.txt", 100_000)):
        w.put(f"{s}/{name}", w.report_text(w.size(size), name))
    for i in range(12):
        w.put(f"{s}/report_{i:02d}.xml", w.xml_text(w.size(150_000)))
    for name, size in (("System.evtx", 40_000_000), ("Application.evtx", 30_000_000), ("Setup.evtx", 8_000_000)):
        w.put(f"{s}/EVTX/{name}", w.evtx_like(w.size(size)))
    w.put(f"{s}/Kelvorne_service.log", w.log_text(w.size(24_000_000)))
    w.put(f"{s}/ORVYN_service.log", w.log_text(w.size(14_000_000)))
    r = w.rng
    for target, share in (("Kelvorne", 0.6), ("ORVYN", 0.4)):
        base = f"{s}/AppData_{target}"  # the profile copies, as a collection leaves them
        for i in range(int(34 * share)):
            w.put(f"{base}/Logs/{target.lower()}_{i:03d}.log", w.log_text(w.size(r.randrange(1_000_000, 5_000_000))))
        for i in range(int(1000 * share)):
            w.put(f"{base}/Settings/{r.choice(MODULES)}/{i:04d}.json", w.report_text(w.size(r.randrange(500, 12_000)), "{"))
        for i in range(int(900 * share)):
            w.put(f"{base}/Cache/{i % 16:02x}/{i:05d}.bin", w.binary_cache(w.size(r.randrange(10_000, 150_000))))
        for i in range(int(60 * share)):
            w.put(f"{base}/Media/{i:03d}.jpg", r.randbytes(w.size(r.randrange(50_000, 300_000))))
    return w


def sqlite_like(w, size):
    """4 KiB pages of records: a page header, then rows of integers and short texts."""
    r = w.rng
    pages = []
    while len(pages) * 4096 < size:
        page = bytearray(struct.pack(">BHHHB", 13, 0, r.randrange(200), 0, 0))
        while len(page) < 4096 - 80:
            row = f"{r.randrange(10**6)}|{r.choice(WORDS)}|{r.choice(MODULES)}|{r.random():.6f}".encode()
            page += struct.pack(">HQ", len(row), r.randrange(2**40)) + row
        page += bytes(4096 - len(page))
        pages.append(bytes(page))
    return b"".join(pages)[:size]


def profile(root, seed, scale, mix):
    w = Writer(root, seed, scale)
    r = w.rng
    base = "Kelvorne"
    if mix == "logs":
        # The archive corpus's profile folders, at the size of both of them together.
        for i in range(34):
            w.put(f"{base}/Logs/kelvorne_{i:03d}.log", w.log_text(w.size(r.randrange(1_500_000, 5_000_000))))
        for i in range(1000):
            w.put(f"{base}/Settings/{r.choice(MODULES)}/{i:04d}.json", w.report_text(w.size(r.randrange(500, 12_000)), "{"))
        for i in range(600):
            w.put(f"{base}/Cache/{i % 16:02x}/{i:05d}.bin", w.binary_cache(w.size(r.randrange(10_000, 150_000))))
        for i in range(40):
            w.put(f"{base}/Media/{i:03d}.jpg", r.randbytes(w.size(r.randrange(50_000, 300_000))))
    elif mix == "many":
        for i in range(70_000):
            folder = f"{base}/{('Settings', 'Cache', 'Logs')[i % 3]}/{i // 1000:02d}/{i // 100 % 10}"
            size = w.size(r.randrange(200, 2_800))
            if i % 3 == 0:
                w.put(f"{folder}/{i:05d}.json", w.report_text(size, "{"))
            elif i % 3 == 1:
                w.put(f"{folder}/{i:05d}.bin", w.binary_cache(size))
            else:
                w.put(f"{folder}/{i:05d}.log", w.log_text(size))
    else:
        for i in range(10):
            w.put(f"{base}/Logs/kelvorne_{i:03d}.log", w.log_text(w.size(r.randrange(500_000, 2_000_000))))
        for i in range(300):
            w.put(f"{base}/Settings/{r.choice(MODULES)}/{i:04d}.json", w.report_text(w.size(r.randrange(500, 8_000)), "{"))
        for i in range(6):
            w.put(f"{base}/db/store_{i}.sqlite", sqlite_like(w, w.size(r.randrange(4_000_000, 12_000_000))))
        for i in range(400):
            header = b"\x89PNG\r\n\x1a\n" if i % 2 else b"\xff\xd8\xff\xe0\x00\x10JFIF"
            w.put(f"{base}/Images/{i:04d}.{'png' if i % 2 else 'jpg'}",
                  header + r.randbytes(w.size(r.randrange(20_000, 250_000))))
        for i in range(12):
            text = w.log_text(w.size(r.randrange(2_000_000, 6_000_000)))
            w.put(f"{base}/Backups/backup_{i:02d}.zip", b"PK\x03\x04" + zlib.compress(text, 6))
        for i in range(8):
            w.put(f"{base}/Media/clip_{i:02d}.mp4", b"\x00\x00\x00\x18ftypmp42" + r.randbytes(w.size(r.randrange(4_000_000, 9_000_000))))
    return w


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=6)
    parser.add_argument("--mix", choices=("logs", "binary", "many"))
    args = parser.parse_args()
    shutil.rmtree(args.folder, ignore_errors=True)
    w = profile(args.folder, args.seed, args.scale, args.mix) if args.mix else generate(args.folder, args.seed, args.scale)
    print(f"corpus: {w.files} files, {w.bytes / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
