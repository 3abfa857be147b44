"""Writes one face of an OpenType/CFF font (or collection) with every subroutine call
inlined into its glyphs, all glyphs and tables kept.

cairo's PDF subsetter copies a CFF font's subroutines whole, used or not; for the CJK face
that is most of a megabyte in every report. Without subroutines a subset holds only the
outlines of the glyphs it uses, and the outlines themselves are unchanged.

usage: flatten_cff_font.py SOURCE FACE_INDEX OUTPUT
"""
import os
import sys

from fontTools.ttLib import TTFont
import fontTools.subset.cff  # noqa: F401  (adds CFFFontSet.desubroutinize)


def main():
    source, index, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    font = TTFont(source, fontNumber=index, lazy=False)
    if "CFF " not in font:
        sys.exit(f"{source} face {index} has no CFF outlines")
    font["CFF "].cff.desubroutinize()
    # Written beside the target and renamed, so a build that stops halfway leaves no half file.
    partial = output + ".partial"
    font.save(partial)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
