"""Writes the embedded font: one face of a font collection (.ttc) or a single font, cut down to
the characters the program draws from it: every character of its own sources (the texts of all
languages, the status texts of the run and the collectors), the GB2312 Hanzi, Basic Latin,
Latin-1, Cyrillic, digits and punctuation. Outlines, advances and vertical metrics stay as they
are; every other character comes from the system's fonts at run time."""
import filecmp
import os
import pathlib
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont


def gb2312_hanzi():
    # Rows 16 to 87 of GB2312 hold the Hanzi; each row has 94 cells.
    for row in range(0xB0, 0xF8):
        for cell in range(0xA1, 0xFF):
            try:
                yield ord(bytes((row, cell)).decode("gb2312"))
            except UnicodeDecodeError:
                pass  # the unassigned cells at the end of row 55


def wanted_characters(source_folders):
    wanted = set(range(0x20, 0x7F))         # Basic Latin
    wanted |= set(range(0xA0, 0x100))       # Latin-1
    wanted |= set(range(0x400, 0x500))      # Cyrillic
    wanted |= set(range(0x2000, 0x2070))    # general punctuation
    wanted |= set(range(0x3000, 0x3040))    # CJK symbols and punctuation
    wanted |= set(range(0xFF01, 0xFF66))    # full-width forms
    wanted |= set(gb2312_hanzi())
    for folder in source_folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in (".cpp", ".h", ".in"):
                wanted |= {ord(c) for c in path.read_text(encoding="utf-8") if ord(c) >= 0x20}
    return wanted


def load_face(source, face):
    with open(source, "rb") as f:
        is_collection = f.read(4) == b"ttcf"
    return TTCollection(source).fonts[face] if is_collection else TTFont(source)


def main() -> int:
    if len(sys.argv) < 5:
        print("usage: font_subset.py <font file> <face index> <output> <source folder>...", file=sys.stderr)
        return 2
    source, face, output, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    font = load_face(source, face)
    options = subset.Options()
    options.notdef_outline = True
    # The GUI library's rasteriser reads outlines, advances and the horizontal metrics only: no
    # hints, no layout features, no vertical metrics.
    options.hinting = False
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "vhea", "vmtx", "DSIG"]
    options.recalc_bounds = False
    options.recalc_timestamp = False
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted_characters(folders))
    subsetter.subset(font)
    temporary = output + ".part"
    font.save(temporary)
    # An edit that brings no new character leaves the font as it was, so nothing is rebuilt
    # after it.
    if pathlib.Path(output).is_file() and filecmp.cmp(temporary, output, shallow=False):
        os.remove(temporary)
    else:
        shutil.move(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
