#!/usr/bin/env bash
# Makes a calibration override archive: the base64 text of a zip of calibration records.
#
#   scripts/make-calib-override.sh OUTPUT RECORD.json|FOLDER [RECORD.json|FOLDER ...]
#
# Entries are stored in the order given; a folder is added with everything below it.
# Copy OUTPUT into the service's calibration folder; it takes effect at the next start.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 OUTPUT RECORD.json|FOLDER [RECORD.json|FOLDER ...]" >&2
  exit 64
fi
for tool in zip base64; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 69; }
done

output=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/override.zip
declare -A seen=()

for item in "$@"; do
  if [ -d "$item" ]; then
    parent=$(cd "$(dirname "$item")" && pwd)
    (cd "$parent" && zip -q -r -X "$archive" "$(basename "$item")")
  elif [ -f "$item" ]; then
    # zip would silently replace an entry of the same name in place.
    name=$(basename "$item")
    if [ -n "${seen[$name]:-}" ]; then
      echo "$0: two records named $name" >&2
      exit 65
    fi
    seen[$name]=1
    zip -q -j -X "$archive" "$item"
  else
    echo "$0: no such file or folder: $item" >&2
    exit 66
  fi
done

base64 -w0 "$archive" >"$work/override.b64"
mv "$work/override.b64" "$output"
