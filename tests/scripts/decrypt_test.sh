#!/usr/bin/env bash
# scripts/decrypt.sh reads back every kind of file the service stores encrypted, made here
# through the service itself: the upload and the visit of a post, the issue record of a post
# that aborts, the log file, and a support package (a zip archive as such). A wrong key, and
# a file that is not one the service wrote, are named for what they are.
#   decrypt_test.sh SERVICE DEVSIM
set -uo pipefail
SERVICE="$1"
devsim="$2"
cd "$(dirname "$0")/../.."
source tests/scripts/lib.sh

data="$scratch/data"
base="$data/quenmarot/zuno-pyra-local"
start_service "$data"
url="http://127.0.0.1:$service_port/api/v1"
post() {  # post ROUTE FILE: the status
  curl --silent --output "$scratch/answer" --write-out '%{http_code}' \
    -H "Authorization: Bearer $ZUNO_PYRA_API_KEY" -H "Content-Type: application/json" \
    --data-binary "@$2" "$url/$1"
}

visit_id="6c1e2a4f-0b7d-4c3e-9a51-2f8d7e6b4a10"
item_id="a3b1c2d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"
"$devsim" fot-patient --visit-id "$visit_id" --item-id "$item_id" > "$scratch/visit.json"
expect_eq "visit post" "$(post visit "$scratch/visit.json")" "200"
# A device without a calibration record: the post aborts and keeps its input as an issue.
issue_id="0d9c8b7a-6f5e-4d3c-8b2a-1f0e9d8c7b6a"
"$devsim" fot-patient --visit-id "$issue_id" --serial ZUNO-VUB-000042 > "$scratch/issue.json"
expect_eq "aborted post" "$(post visit "$scratch/issue.json")" "500"
# A support package with the front end's archive.
printf 'front end log line\n' > "$scratch/frontend.log"
(cd "$scratch" && zip -q frontend.zip frontend.log)
printf '{"title":"T","description":"the pump stopped","visitId":"%s","zip":"%s"}' \
  "$visit_id" "$(base64 -w0 "$scratch/frontend.zip")" > "$scratch/support.json"
expect_eq "support post" "$(post support "$scratch/support.json")" "200"
stop_service

json_field() {  # json_field FILE EXPRESSION: a field of the JSON file, by a Python expression on d
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}

scripts/decrypt.sh "$base/$visit_id" > "$scratch/upload.out"
expect_eq "upload: status" "$?" "0"
expect_eq "upload: the visit as sent" "$(json_field "$scratch/upload.out" 'd["id"], d["measurement"]["id"]')" \
  "('$visit_id', '$item_id')"
expect_eq "upload: the patient as sent" \
  "$(json_field "$scratch/upload.out" 'd["measurement"]["patient"]')" \
  "$(json_field "$scratch/visit.json" 'd["measurement"]["patient"]')"

scripts/decrypt.sh "$base/visits/$visit_id" > "$scratch/visit.out"
expect_eq "visit: status" "$?" "0"
expect_eq "visit: its item" "$(json_field "$scratch/visit.out" '[m["id"] for m in d["measurements"]]')" \
  "['$item_id']"

issues=("$base/issues/$issue_id"_*)
expect_eq "issue records" "${#issues[@]}" "1"
scripts/decrypt.sh "${issues[0]}" > "$scratch/issue.out"
expect_eq "issue: status" "$?" "0"
expect_eq "issue: the input" "$(json_field "$scratch/issue.out" 'd["id"], d["measurement"]["vub"]["serial"]')" \
  "('$issue_id', 'ZUNO-VUB-000042')"

logs=("$base/logging/"*)
scripts/decrypt.sh "${logs[@]}" > "$scratch/log.out"
expect_eq "log: status" "$?" "0"
expect_eq "log: one entry a line" "$(wc -l < "$scratch/log.out")" "$(cat "${logs[@]}" | tr -cd '\n' | wc -c | awk -v n=${#logs[@]} '{ print $1 + n }')"
python3 - "$scratch/log.out" <<'PY' || fail "log: not every line is an entry with its four keys"
import json, sys
for line in open(sys.argv[1]):
    assert list(json.loads(line)) == ["Date", "FunctionName", "Message", "Level"], line
PY
grep -q '"FunctionName":"api","Message":"POST (/api/v1/visit)","Level":"info"' "$scratch/log.out" ||
  fail "log: the post is not in it"
grep -q '"Message":"Stopped on SIGTERM: every request received was answered"' "$scratch/log.out" ||
  fail "log: the stop is not in it"

packages=("$base/support/"*.zip.encrypted)
expect_eq "support packages" "${#packages[@]}" "1"
scripts/decrypt.sh "${packages[0]}" > "$scratch/package.zip"
expect_eq "support: status" "$?" "0"
listing="$(unzip -Z1 "$scratch/package.zip")"
for entry in fileTree.txt original.zip description.md "$visit_id"; do
  expect_contains "support: its entries" "$listing" "$entry"
done
expect_contains "support: the description" "$(unzip -p "$scratch/package.zip" description.md)" \
  "the pump stopped"
unzip -p "$scratch/package.zip" original.zip > "$scratch/original.zip"
cmp -s "$scratch/original.zip" "$scratch/frontend.zip" || fail "support: the front end's archive changed"

# The key from a secrets file, as the service reads it.
printf 'ZUNO_PYRA_API_KEY=x\nZUNO_PYRA_ENCRYPTION_KEY=%s\n' "$ZUNO_PYRA_ENCRYPTION_KEY" > "$scratch/secrets.env"
chmod 600 "$scratch/secrets.env"
out="$(env -u ZUNO_PYRA_ENCRYPTION_KEY ZUNO_PYRA_SECRETS_FILE="$scratch/secrets.env" \
  scripts/decrypt.sh "$base/visits/$visit_id")"
expect_eq "key from the secrets file" "$out" "$(cat "$scratch/visit.out")"

# A wrong key, for every kind; a file the service did not write.
for file in "$base/$visit_id" "$base/visits/$visit_id" "${issues[0]}" "${logs[0]}" "${packages[0]}"; do
  out="$(ZUNO_PYRA_ENCRYPTION_KEY=0123456789abcdef scripts/decrypt.sh "$file" 2>&1 > /dev/null)"
  expect_eq "wrong key: status" "$?" "1"
  expect_eq "wrong key" "$out" \
    "decrypt: $file: cannot be deciphered with this encryption key (or it is damaged)"
done
printf 'not base64\n' > "$scratch/plain.txt"
out="$(scripts/decrypt.sh "$scratch/plain.txt" 2>&1)"
expect_eq "a plain file: status" "$?" "1"
expect_contains "a plain file" "$out" "line 1 is not an encrypted text"
finish
