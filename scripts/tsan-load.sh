#!/usr/bin/env bash
# Runs the service built with ThreadSanitizer (the tsan preset) under a load of sixteen
# clients, then counts the sanitizer's reports by kind:
#
#   scripts/tsan-load.sh [--names] [seconds]
#
# seconds: 180 unless given. The clients post simulated visits in English, German, Dutch and
# Chinese (the front end's locale settings "en", "de", "nl" and "zh"; a longer code reads as
# English; FOT and spirometry, measurements and verifications) while one more asks
# /api/health every 200 ms. Without --names the sixteen bodies are posted again and again to
# the sixteen visits they name, every patient "SIM-0001". With --names every post is a new
# visit (new visit and item ids) of a new patient, whose id is a random name of 2 to 24
# characters drawn from the 32 code point ranges of bench/memory_soak.cc (Latin, Greek,
# Cyrillic, Armenian, Hebrew, Arabic, nine Indic scripts, Thai, Lao, Tibetan, Myanmar,
# Georgian, Ethiopic, Cherokee, Khmer, Mongolian, kana, CJK with its extensions A and B,
# Hangul): the characters and fallback faces the reports draw keep growing, so the threads'
# pango font maps are made anew between reports. Those visits are removed from the scratch
# folder once answered. A post waits at most 120 s; each client tells how many were not
# answered 200 and how many not at all. Before the service held cairo's glyph page cache
# (render/core/glyph_cache.h, scripts/tsan.supp), a --names load on eight CPUs deadlocked in
# it within minutes and its posts went unanswered.
#
# The service runs on a scratch folder below build/tsan-load, with the keys of
# build/secrets.env; the sanitizer's reports stay there (tsan.<pid>). The reports judged
# benign (scripts/tsan.supp) are left out; PYRA_TSAN_ALL=1 counts them too.
set -euo pipefail
cd "$(dirname "$0")/.."
names=0
if [ "${1:-}" = --names ]; then
  names=1
  shift
fi
seconds=${1:-180}
if [ $# -gt 1 ] || ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/tsan-load.sh [--names] [seconds]" >&2
  exit 2
fi

[ -f build/tsan/build.ninja ] || cmake --preset tsan > /dev/null
cmake --build --preset tsan -j3 --target zuno-pyra devsim > /dev/null
root=$PWD
work=$root/build/tsan-load
rm -rf "$work"
mkdir -p "$work/data" "$work/bodies"
# With --names, what each post replaces: the visit's and the item's ids and the patient's.
visit_placeholder=00000000-0000-4000-8000-000000000000
item_placeholder=00000000-0000-4000-8000-000000000001
patient_placeholder=SIM-0001
ids=()
[ $names = 0 ] || ids=(--visit-id "$visit_placeholder" --item-id "$item_placeholder")
bodies=0
for locale in en de nl zh; do
  for scenario in fot-patient spiro-patient fot-verification spiro-syringe; do
    build/tsan/tools/devsim/devsim "$scenario" --locale "$locale" "${ids[@]}" \
      > "$work/bodies/$bodies.json"
    bodies=$((bodies + 1))
  done
done

# The code point ranges of the scripts, first and last, as in bench/memory_soak.cc.
ranges=(
  0x0041 0x005A 0x00C0 0x00FF 0x0100 0x017F 0x0391 0x03C9 0x0410 0x044F
  0x0531 0x0556 0x05D0 0x05EA 0x0620 0x064A 0x0905 0x0939 0x0985 0x09B9
  0x0B85 0x0BB9 0x0C05 0x0C39 0x0C85 0x0CB9 0x0D05 0x0D39 0x0A05 0x0A39
  0x0A85 0x0AB9 0x0D85 0x0DC6 0x0E01 0x0E2E 0x0E81 0x0EAE 0x0F40 0x0F6C
  0x1000 0x102A 0x10D0 0x10FA 0x1200 0x135A 0x13A0 0x13F4 0x1780 0x17B3
  0x1820 0x1877 0x3041 0x3096 0x30A1 0x30FA 0x3400 0x4DBF 0x4E00 0x9FFF
  0xAC00 0xD7A3 0x20000 0x2A6DF
)
scripts=$((${#ranges[@]} / 2))
# Sets `name` to a random name of 2 to 24 characters (UTF-8), each script's run a word: mostly
# one script, now and then a second. None of the ranges holds a character that JSON or sed's
# replacement would read.
random_name() {
  local n=$((2 + RANDOM % 23)) i r=$((RANDOM % scripts)) lo hi c
  name=
  for ((i = 0; i < n; i++)); do
    if ((i > 0 && RANDOM % 8 == 0)); then
      name+=' '
      r=$((RANDOM % scripts))
    fi
    lo=${ranges[2 * r]} hi=${ranges[2 * r + 1]}
    c=$((lo + ((RANDOM << 15) | RANDOM) % (hi - lo + 1)))
    if ((c < 0x80)); then
      printf -v c '\\x%02x' $c
    elif ((c < 0x800)); then
      printf -v c '\\x%02x\\x%02x' $((0xC0 | c >> 6)) $((0x80 | (c & 0x3F)))
    elif ((c < 0x10000)); then
      printf -v c '\\x%02x\\x%02x\\x%02x' $((0xE0 | c >> 12)) $((0x80 | (c >> 6 & 0x3F))) \
        $((0x80 | (c & 0x3F)))
    else
      printf -v c '\\x%02x\\x%02x\\x%02x\\x%02x' $((0xF0 | c >> 18)) \
        $((0x80 | (c >> 12 & 0x3F))) $((0x80 | (c >> 6 & 0x3F))) $((0x80 | (c & 0x3F)))
    fi
    printf -v c %b "$c"
    name+=$c
  done
}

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
  local c=$1 n=0 failed=0 unanswered=0 code body visit item
  RANDOM=$((c + 1))  # each client its own names, the same in every run
  while [ $SECONDS -lt $end ]; do
    body=$work/bodies/$(((c + n) % bodies)).json
    if [ $names = 1 ]; then
      read -r visit < /proc/sys/kernel/random/uuid
      read -r item < /proc/sys/kernel/random/uuid
      random_name
      sed -e "s/$visit_placeholder/$visit/g; s/$item_placeholder/$item/g" \
        -e "s/\"$patient_placeholder\"/\"$name\"/g" "$body" > "$work/post.$c.json"
      body=$work/post.$c.json
    fi
    # The key goes to curl through its configuration on standard input, never on a command line.
    # A service that no longer answers (000) costs each client one bounded wait per post.
    code="$(printf 'header = "Authorization: Bearer %s"\n' "$key" |
      curl -s -o /dev/null -m 120 -w '%{http_code}' --config - \
        -H 'Content-Type: application/json' --data-binary "@$body" "$url/api/v1/visit" ||
      true)"
    [ "$code" = 200 ] || failed=$((failed + 1))
    [ "$code" != 000 ] || unanswered=$((unanswered + 1))
    # The visit as stored and its upload: a thousand visits would take a gigabyte.
    [ $names = 0 ] || rm -f "$work"/data/*/*/{visits/,}"$visit"
    n=$((n + 1))
  done
  echo "client $c: $n visits, $failed not answered 200 ($unanswered not answered at all)"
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
for _ in $(seq 1 60); do
  kill -0 $service 2> /dev/null || break
  sleep 1
done
if kill -0 $service 2> /dev/null; then
  echo "tsan-load: the service had not stopped 60 s after SIGTERM: killed" >&2
  kill -9 $service
fi
wait $service 2> /dev/null || true
echo "reports by kind (none: no line below):"
cat "$work"/tsan.* 2> /dev/null | sed -n 's/^WARNING: ThreadSanitizer: \(.*\) (pid=.*/\1/p' | sort | uniq -c ||
  true
