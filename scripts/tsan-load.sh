#!/usr/bin/env bash
# Runs the service built with ThreadSanitizer (the tsan preset) under a load of sixteen
# clients, then counts the sanitizer's reports by kind:
#
#   scripts/tsan-load.sh [seconds]
#
# seconds: 180 unless given. The clients post simulated visits in English, German, Dutch and
# Chinese (the front end's locale settings "en", "de", "nl" and "zh"; a longer code reads as
# English; FOT and spirometry, measurements and verifications) while one more asks
# /api/health every 200 ms. The service runs on a scratch folder below build/tsan-load, with
# the keys of build/secrets.env; the sanitizer's reports stay there (tsan.<pid>). The reports
# judged benign (scripts/tsan.supp) are left out; PYRA_TSAN_ALL=1 counts them too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/tsan-load.sh [seconds]" >&2
  exit 2
fi

[ -f build/tsan/build.ninja ] || cmake --preset tsan > /dev/null
cmake --build --preset tsan --target zuno-pyra devsim > /dev/null
root=$PWD
work=$root/build/tsan-load
rm -rf "$work"
mkdir -p "$work/data" "$work/bodies"
bodies=0
for locale in en de nl zh; do
  for scenario in fot-patient spiro-patient fot-verification spiro-syringe; do
    build/tsan/tools/devsim/devsim "$scenario" --locale "$locale" > "$work/bodies/$bodies.json"
    bodies=$((bodies + 1))
  done
done

key="$(sed -n 's/^ZUNO_PYRA_API_KEY=//p' build/secrets.env | tail -n 1)"
export ZUNO_PYRA_SECRETS_FILE=$root/build/secrets.env ProgramData=$work/data
# GLib's slice allocator hands memory between threads in ways the sanitizer cannot see.
export G_SLICE=always-malloc
# The reports judged benign, each with its reason, are in scripts/tsan.supp; a longer history
# restores more of the earlier accesses' stacks, which the suppressions are matched against.
suppressions=
[ "${PYRA_TSAN_ALL:-}" = 1 ] || suppressions="suppressions=$root/scripts/tsan.supp"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 history_size=7 $suppressions log_path=$work/tsan"
build/tsan/src/app/zuno-pyra > "$work/service.log" 2>&1 &
service=$!
trap 'kill -9 $service 2> /dev/null || true' EXIT

port=
for _ in $(seq 1 300); do
  port="$(sed -n 's/.*Starting HTTP server on\.\.\.127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -n 1)"
  if [ -n "$port" ] && curl -s -m 2 "http://127.0.0.1:$port/api/health" > /dev/null; then break; fi
  kill -0 $service 2> /dev/null || { echo "tsan-load: the service stopped" >&2; exit 1; }
  sleep 1
done
url=http://127.0.0.1:$port
end=$((SECONDS + seconds))

client() {
  local c=$1 n=0 failed=0 code
  while [ $SECONDS -lt $end ]; do
    # The key goes to curl through its configuration on standard input, never on a command line.
    code="$(printf 'header = "Authorization: Bearer %s"\n' "$key" |
      curl -s -o /dev/null -w '%{http_code}' --config - -H 'Content-Type: application/json' \
        --data-binary "@$work/bodies/$(((c + n) % bodies)).json" "$url/api/v1/visit")"
    [ "$code" = 200 ] || failed=$((failed + 1))
    n=$((n + 1))
  done
  echo "client $c: $n visits, $failed not answered 200"
}
clients=()
for c in $(seq 0 15); do
  client "$c" &
  clients+=($!)
done
asked=0
slow=0
while [ $SECONDS -lt $end ]; do
  t="$(curl -s -o /dev/null -m 30 -w '%{time_total}' "$url/api/health" || echo 30)"
  asked=$((asked + 1))
  awk -v t="$t" 'BEGIN { exit !(t > 1.0) }' && slow=$((slow + 1))
  sleep 0.2
done
wait "${clients[@]}"
echo "health: $asked asked, $slow over 1 s (the sanitizer slows the service several times)"
kill -TERM $service  # an asynchronous job of a script ignores SIGINT
wait $service 2> /dev/null || true
echo "reports by kind (none: no line below):"
cat "$work"/tsan.* 2> /dev/null | sed -n 's/^WARNING: ThreadSanitizer: \(.*\) (pid=.*/\1/p' | sort | uniq -c ||
  true
