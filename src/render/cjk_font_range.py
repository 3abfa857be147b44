"""Writes one range of the full CJK face behind the Chinese report face: of the face that
flatten_cff_font.py wrote, the characters of the named range that the report face lacks,
with whatever glyphs the layout tables reach from them; all else of the face is kept as it
is (outlines, metrics, hinting, layout tables and names).

cairo reads a CFF face's whole CharStrings table, and allocates it twice, for every PDF it
embeds the face in: 15 MB for the full face, for one rare character in a patient's name.
Each range holds a few thousand characters, so a report reads only the ranges its characters
are in, each a few megabytes.

usage: cjk_font_range.py FULL_FACE REPORT_FACE RANGE OUTPUT
"""
import os
import sys

from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from reduce_cjk_font import write_subset  # noqa: E402

# The ranges and the blocks of each; "other" takes every character of the face in none of them.
RANGES = {
    "hangul": [(0x1100, 0x11FF), (0x3130, 0x318F), (0xA960, 0xA97F), (0xAC00, 0xD7FF)],
    "extension-a": [(0x3400, 0x4DBF)],
    "unified-1": [(0x4E00, 0x71FF)],
    "unified-2": [(0x7200, 0x9FFF)],
    "other": [],
}


def in_range(name, c):
    if name == "other":
        return not any(first <= c <= last for ranges in RANGES.values() for first, last in ranges)
    return any(first <= c <= last for first, last in RANGES[name])


def main():
    full, report, name, output = sys.argv[1:5]
    if name not in RANGES:
        sys.exit("unknown range " + name)
    in_report = set(TTFont(report, lazy=True).getBestCmap())
    full_cmap = TTFont(full, lazy=True).getBestCmap()
    characters = [c for c in full_cmap if c not in in_report and in_range(name, c)]
    # As the report face is written.
    write_subset(full, characters, output)


if __name__ == "__main__":
    main()
