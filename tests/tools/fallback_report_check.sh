#!/usr/bin/env bash
# The kept fallback report is a one-page A4 PDF 1.3 with embedded font subsets, and the
# generator still writes the same text.
set -euo pipefail
generator=$1 kept=$2 work=$3
mkdir -p "$work"
"$generator" "$work/fresh.pdf"
info=$(pdfinfo "$kept")
grep -q '^Pages: *1$' <<<"$info" || { echo "not one page"; exit 1; }
grep -q '^Page size: *595.276 x 841.89 pts (A4)' <<<"$info" || { echo "not A4"; exit 1; }
grep -q '^PDF version: *1.3$' <<<"$info" || { echo "not PDF 1.3"; exit 1; }
fonts=$(pdffonts "$kept" | tail -n +3)
[ "$(wc -l <<<"$fonts")" -eq 2 ] || { echo "expected two fonts"; exit 1; }
while read -r name _; do
  [[ $name == [A-Z][A-Z][A-Z][A-Z][A-Z][A-Z]+* ]] || { echo "font $name is not a subset"; exit 1; }
done <<<"$fonts"
awk '{ if ($(NF-4) != "yes") exit 1 }' <<<"$fonts" || { echo "a font is not embedded"; exit 1; }
pdftotext "$kept" "$work/kept.txt"
pdftotext "$work/fresh.pdf" "$work/fresh.txt"
diff "$work/kept.txt" "$work/fresh.txt"
for s in "REPORT GENERATION IS NOT POSSIBLE" "BERICHTERSTELLUNG IST NICHT MÖGLICH" \
         "HET GENEREREN VAN HET RAPPORT IS NIET MOGELIJK" "无法生成报告"; do
  grep -qF "$s" "$work/kept.txt" || { echo "missing: $s"; exit 1; }
done
