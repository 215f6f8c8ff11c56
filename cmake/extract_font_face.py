"""Writes one face of a font collection (.ttc) as a standalone font file; a single font is copied."""
import shutil
import sys

from fontTools.ttLib import TTCollection


def main() -> int:
    if len(sys.argv) != 4:
        print("usage: extract_font_face.py <font file> <face index> <output>", file=sys.stderr)
        return 2
    source, face, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(source, "rb") as f:
        is_collection = f.read(4) == b"ttcf"
    temporary = output + ".part"
    if is_collection:
        collection = TTCollection(source, lazy=True)
        collection.fonts[face].save(temporary)
    else:
        shutil.copyfile(source, temporary)
    shutil.move(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
