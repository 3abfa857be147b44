"""Writes the list of the 8,105 characters of the Table of General Standard Chinese
Characters (2013) from the Unihan database's kTGH field, which gives each character's
number in the table, in the table's order.

The list is kept beside this script (general_standard_chinese_characters.txt); run this
again to check it or to write it anew from another Unihan release.

usage: general_standard_chinese_characters.py UNIHAN_OTHER_MAPPINGS OUTPUT
       (the Unihan_OtherMappings.txt of Debian's unicode-data, plain or .bz2)
"""
import bz2
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    opener = bz2.open if source.endswith(".bz2") else open
    table = {}
    with opener(source, "rt", encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t")
            if field != "kTGH":
                continue
            for entry in value.split():
                year, number = entry.split(":")
                if year == "2013":
                    table[int(number)] = int(code[2:], 16)
    if sorted(table) != list(range(1, 8106)):
        sys.exit(f"{source}: kTGH does not number 1 to 8105 exactly once")
    with open(output, "w", encoding="utf-8") as out:
        out.write("# The Table of General Standard Chinese Characters (2013), 8,105 characters in its\n"
                  "# order: number, code point, character. Written by general_standard_chinese_characters.py\n"
                  "# from the kTGH field of the Unihan database (Unicode 15.0, Debian's unicode-data).\n")
        for number in range(1, 8106):
            cp = table[number]
            out.write(f"{number}\tU+{cp:04X}\t{chr(cp)}\n")


if __name__ == "__main__":
    main()
