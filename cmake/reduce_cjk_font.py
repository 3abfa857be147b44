"""Writes the Chinese report face: of the CJK face that flatten_cff_font.py wrote, only the
glyphs that Chinese reports need, all else of the face kept as it is (outlines, metrics,
hinting, layout tables and names).

Kept: every character of the report's texts (every JSON and SVG file given), the Latin,
Greek and Cyrillic letters, digits, punctuation and the symbols of the blocks below, the
8,105 characters of the Table of General Standard Chinese Characters, and whatever glyphs
the layout tables reach from those. cairo reads a CFF face's whole CharStrings table for
every PDF it embeds the face in; this face's is a seventh of the full face's. A character
outside it is drawn from the full face, which the report keeps behind this one.

usage: reduce_cjk_font.py SOURCE OUTPUT CHARACTER_LIST TEXT_FILE...
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Blocks kept whole (where the face has their characters).
BLOCKS = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x024F),  # Latin-1 Supplement, Latin Extended-A and -B (pinyin tones)
    (0x02B0, 0x036F),  # spacing modifier letters, combining diacritical marks
    (0x0370, 0x04FF),  # Greek, Cyrillic
    (0x2000, 0x2BFF),  # punctuation, super- and subscripts, currency, letterlike symbols,
                       # number forms, arrows, mathematical and technical symbols,
                       # enclosed alphanumerics, geometric shapes, miscellaneous symbols
    (0x3000, 0x303F),  # CJK symbols and punctuation
    (0xFE30, 0xFE4F),  # CJK compatibility forms
    (0xFF00, 0xFFEF),  # half-width and full-width forms
]


def characters(list_file, text_files):
    chars = set()
    for first, last in BLOCKS:
        chars.update(range(first, last + 1))
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            chars.add(int(line.split("\t")[1][2:], 16))
    for path in text_files:
        with open(path, encoding="utf-8") as f:
            chars.update(ord(c) for c in f.read() if ord(c) >= 0x20)
    return chars


def keep_only_simplified_chinese_forms(font):
    """Drops the layout tables' Japanese, Korean and traditional Chinese language systems: a
    report sets its text as simplified Chinese (or with no language system at all), and
    their 'locl' forms would bring a variant of every common character."""
    for tag in ("GSUB", "GPOS"):
        if tag not in font:
            continue
        for record in font[tag].table.ScriptList.ScriptRecord:
            script = record.Script
            script.LangSysRecord = [r for r in script.LangSysRecord if r.LangSysTag == "ZHS "]
            script.LangSysCount = len(script.LangSysRecord)


def write_subset(source, unicodes, output):
    """Writes the glyphs of `unicodes` of the face file `source`, and what its layout tables
    reach from them, to `output`; all else of the face is kept as it is."""
    options = subset.Options()
    # The features a shaper applies to horizontal text unasked (fontTools' default set),
    # not the variants reached only on request ('aalt', 'trad', 'jp78' ...), which would
    # double the glyphs.
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.legacy_kern = True
    options.notdef_outline = True
    options.glyph_names = True
    options.hinting = True
    options.desubroutinize = True
    options.prune_unicode_ranges = False
    options.recalc_timestamp = False
    options.drop_tables = []
    font = TTFont(source, lazy=False)
    original = TTFont(source, lazy=True)
    keep_only_simplified_chinese_forms(font)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    # The baseline table names no glyphs, and fontTools does not subset it: kept as it is.
    if "BASE" in original:
        font["BASE"] = original["BASE"]
    # Written beside the target and renamed, so a build that stops halfway leaves no half file.
    partial = output + ".partial"
    font.save(partial)
    os.replace(partial, output)


def main():
    source, output, list_file, texts = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    write_subset(source, characters(list_file, texts), output)

if __name__ == "__main__":
    main()
