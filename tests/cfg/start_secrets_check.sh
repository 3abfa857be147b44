#!/usr/bin/env bash
# The service binary holds none of the work tree's keys and takes them when it starts: from
# the environment or the secrets file, which must be private; without them it refuses to
# start with exit status 2.
#   start_secrets_check.sh <zuno-pyra binary> <build/secrets.env>
set -uo pipefail
bin=$1 secrets=$2
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# No key of the work tree is among the binary's bytes.
checked=0
while IFS='=' read -r name value; do
  case $name in ZUNO_PYRA_*) ;; *) continue ;; esac
  [ -n "$value" ] || continue
  grep -qaF -- "$value" "$bin" && fail "the binary holds the value of $name"
  checked=$((checked + 1))
done < "$secrets"
[ "$checked" -ge 2 ] || fail "no keys in $secrets to look for"

api_key=$(sed -n 's/^ZUNO_PYRA_API_KEY=//p' "$secrets" | tail -n 1)
private="$work/secrets.env"
cp "$secrets" "$private"
echo "ZUNO_PYRA_OPENWEATHER_KEY=0123456789abcdef0123456789abcdef" >> "$private"
chmod 600 "$private"
open="$work/open.env"
cp "$private" "$open"
chmod 644 "$open"

# run <expected stderr> [VAR=value ...]: a start that must stop with status 2 and the text.
run() {
  local want=$1
  shift
  mkdir -p "$work/data"
  env -i PATH="$PATH" ProgramData="$work/data" "$@" "$bin" > "$work/out" 2> "$work/err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$* : exit status $status, want 2 ($(cat "$work/err"))"
  grep -qF -- "$want" "$work/err" || fail "$* : stderr '$(cat "$work/err")', want '$want'"
  if grep -qF -- "$api_key" "$work/out" "$work/err"; then fail "$* : the API key was printed"; fi
}
run "APIKey not set"
run "APIKey not set" ZUNO_PYRA_API_KEY= ZUNO_PYRA_ENCRYPTION_KEY=
run "APIKey not set" ZUNO_PYRA_SECRETS_FILE="$private" ZUNO_PYRA_API_KEY=
run "EncryptionKey not set" ZUNO_PYRA_API_KEY=k
run "may be read or written by others than its owner (mode 0644)" ZUNO_PYRA_SECRETS_FILE="$open"
run "cannot open the secrets file" ZUNO_PYRA_SECRETS_FILE="$work/none"
run "ZUNO_PYRA_OPENWEATHER_KEY must be 32 lower-case hexadecimal characters" \
  ZUNO_PYRA_SECRETS_FILE="$private" ZUNO_PYRA_OPENWEATHER_KEY=not-a-key

# A start with the secrets file serves with its API key.
env -i PATH="$PATH" ProgramData="$work/data" ZUNO_PYRA_SECRETS_FILE="$private" "$bin" \
  > "$work/out" 2> "$work/err" &
pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/.*Starting HTTP server on\.\.\.127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the service stopped: $(cat "$work/err")"
  sleep 0.1
done
[ -n "$port" ] || fail "the service did not start: $(tail -5 "$work/out")"
code=000
for _ in $(seq 1 100); do
  code=$(curl -s -o "$work/version" -w '%{http_code}' -H "Authorization: Bearer $api_key" \
    "http://127.0.0.1:$port/api/v1/version")
  [ "$code" != 000 ] && break
  sleep 0.05
done
[ "$code" = 200 ] || fail "GET /api/v1/version with the file's key answered $code"
grep -q '"version"' "$work/version" || fail "version answer: $(cat "$work/version")"
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer not-$api_key" \
  "http://127.0.0.1:$port/api/v1/version")
[ "$code" = 401 ] || fail "a wrong key answered $code"
if grep -qF -- "$api_key" "$work/out" "$work/err"; then fail "the API key was printed"; fi
echo "1 passed, 0 failed"
