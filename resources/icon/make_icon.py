"""Draws the VKTTools application icon and writes it as a Windows .ico file.

The artwork is a blue rounded tile with a white log sheet and an orange badge holding a
downward arrow (logs being gathered). Shapes are signed distance functions on a 256-unit
canvas, rendered at each size with one-pixel anti-aliasing, so every size is drawn, not
scaled. The 256-pixel image is stored as PNG, the others as 32-bit bitmaps.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 72, 96, 128, 180, 256)
CANVAS = 256.0


def rounded_box(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def circle(x, y, cx, cy, radius):
    return math.hypot(x - cx, y - cy) - radius


def segment(x, y, ax, ay, bx, by, radius):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - radius


def triangle(x, y, points):
    # Distance to a convex polygon: largest signed distance to its edges (exact enough inside
    # the one-pixel edge band that anti-aliasing needs).
    distance = -1e9
    count = len(points)
    for i in range(count):
        ax, ay = points[i]
        bx, by = points[(i + 1) % count]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        # Outward normal for points listed clockwise on screen (y down).
        nx, ny = ey / length, -ex / length
        distance = max(distance, (x - ax) * nx + (y - ay) * ny)
    return distance


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


TILE_TOP = (28, 134, 206)
TILE_BOTTOM = (12, 74, 140)
SHEET = (255, 255, 255)
SHEET_LINE = (120, 150, 180)
BADGE = (246, 146, 30)
ARROW = (255, 255, 255)
ARROW_HEAD = ((160.0, 186.0), (208.0, 186.0), (184.0, 214.0))


def layers(x, y):
    """The shapes at one canvas point, bottom to top: (signed distance, colour)."""
    yield rounded_box(x, y, 8, 8, 248, 248, 52), lerp(TILE_TOP, TILE_BOTTOM, y / CANVAS)
    yield rounded_box(x, y, 60, 36, 176, 212, 12), SHEET
    for line_y, right in ((78, 156), (104, 156), (130, 140), (156, 118)):
        yield segment(x, y, 82, line_y, right, line_y, 6), SHEET_LINE
    yield circle(x, y, 184, 184, 50), BADGE
    yield segment(x, y, 184, 150, 184, 190, 8), ARROW
    yield triangle(x, y, ARROW_HEAD), ARROW


def render(size):
    """Straight (not premultiplied) RGBA rows, top to bottom."""
    unit = CANVAS / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x, y = (px + 0.5) * unit, (py + 0.5) * unit
            r = g = b = a = 0.0  # premultiplied while compositing
            for distance, colour in layers(x, y):
                coverage = max(0.0, min(1.0, 0.5 - distance / unit))
                if coverage == 0.0:
                    continue
                r = colour[0] * coverage + r * (1 - coverage)
                g = colour[1] * coverage + g * (1 - coverage)
                b = colour[2] * coverage + b * (1 - coverage)
                a = coverage + a * (1 - coverage)
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bitmap(size, rows):
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):  # bottom-up
        bits = bytearray(mask_stride)
        for px in range(size):
            r, g, b, a = row[px * 4:px * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else bitmap(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dimension = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        print("usage: make_icon.py <output.ico>", file=sys.stderr)
        return 2
    data = icon()
    with open(sys.argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
