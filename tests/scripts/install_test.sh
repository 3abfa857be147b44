#!/usr/bin/env bash
# cmake --install puts the binary and what it reads into a prefix of its own: the installed
# binary reads its faces there and nowhere in the build folder, and its Chinese report is the
# build binary's to the byte but for the creation date. A start without a face stops with
# status 2 and the path it looked at. The installed systemd unit names the installed binary
# and passes systemd-analyze verify.
#   install_test.sh BUILD_DIR DEVSIM
set -uo pipefail
build="$(cd "$1" && pwd)"
devsim="$2"
cd "$(dirname "$0")/../.."
SERVICE=""
source tests/scripts/lib.sh

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" || {
  cat "$scratch/install.log" >&2
  exit 1
}
for f in bin/zuno-pyra share/zuno-pyra/fonts/NotoSansCJKsc-Regular-Report.otf \
  share/zuno-pyra/fonts/NotoSansCJKsc-Regular.otf lib/systemd/system/zuno-pyra.service; do
  [[ -e "$prefix/$f" ]] || fail "$f is not installed"
done

# One Chinese visit, posted as it lies to each binary.
"$devsim" fot-patient --locale zh --seed 3 > "$scratch/visit.json"
report_of() {  # report_of BINARY NAME: the PDF of the visit, in $scratch/NAME.pdf
  SERVICE="$1"
  start_service "$scratch/$2"
  curl --silent --show-error -H "Authorization: Bearer $ZUNO_PYRA_API_KEY" \
    -H "Content-Type: application/json" --data-binary "@$scratch/visit.json" \
    "http://127.0.0.1:$service_port/api/v1/visit" > "$scratch/$2.json"
  python3 -c 'import base64, json, sys; sys.stdout.buffer.write(base64.b64decode(json.load(sys.stdin)["report"]))' \
    < "$scratch/$2.json" > "$scratch/$2.pdf"
  grep -o '/[^ ]*\.otf' "/proc/$service_pid/maps" | sort -u > "$scratch/$2.faces"
  stop_service
  expect_eq "$2: stop status" "$stop_status" "0"
}
report_of "$prefix/bin/zuno-pyra" installed
report_of "$build/src/app/zuno-pyra" built

expect_contains "the installed binary's faces" "$(cat "$scratch/installed.faces")" \
  "$prefix/share/zuno-pyra/fonts/NotoSansCJKsc-Regular-Report.otf"
if grep -q "^$build/" "$scratch/installed.faces"; then
  fail "the installed binary reads faces of the build folder: $(cat "$scratch/installed.faces")"
fi
pdffonts "$scratch/installed.pdf" | grep -q "NotoSansCJKsc" || fail "the report is not Chinese"
strip_date() { sed 's|/CreationDate (D:[0-9A-Z+-]*)||' "$1"; }
if ! cmp -s <(strip_date "$scratch/installed.pdf") <(strip_date "$scratch/built.pdf"); then
  fail "the installed binary's report differs: $(stat -c %s "$scratch/installed.pdf") against $(stat -c %s "$scratch/built.pdf") bytes"
fi

# A prefix without the Chinese report face.
cp -r "$prefix" "$scratch/broken"
rm "$scratch/broken/share/zuno-pyra/fonts/NotoSansCJKsc-Regular-Report.otf"
ProgramData="$scratch/broken-data" timeout 60 "$scratch/broken/bin/zuno-pyra" > "$scratch/broken.out" \
  2> "$scratch/broken.err"
expect_eq "start without a face: status" "$?" "2"
expect_eq "start without a face: standard error" "$(cat "$scratch/broken.err")" \
  "the report face $scratch/broken/share/zuno-pyra/fonts/NotoSansCJKsc-Regular-Report.otf is missing"

unit="$prefix/lib/systemd/system/zuno-pyra.service"
expect_contains "the unit" "$(cat "$unit")" "ExecStart=$prefix/bin/zuno-pyra"
out="$(systemd-analyze verify "$unit" 2>&1)"
expect_eq "systemd-analyze verify: status" "$?" "0"
expect_eq "systemd-analyze verify: what it says" "$out" ""
finish
