#!/usr/bin/env bash
# Fuzzes whole requests through the service's routes (tests/fuzz/route_fuzz.cc) for as long
# as asked:
#
#   scripts/fuzz-route.sh [seconds] [libFuzzer flags...]
#
# seconds: 600 unless given. FUZZ_WORKERS=2 runs two fuzzing processes side by side on one
# corpus (their logs: build/fuzz/route-logs/fuzz-0.log and fuzz-1.log); more are refused, as
# the machine is shared. New inputs go to build/fuzz/route-corpus, the committed seeds in
# tests/fuzz/corpus/route stay as they are; crashes, time-outs and out-of-memory inputs go to
# build/fuzz/route-artifacts. Each finding belongs in the committed corpus (and, where it
# shows a fault, in a unit test).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
workers=${FUZZ_WORKERS:-1}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ! [[ "$workers" =~ ^[12]$ ]]; then
  echo "usage: [FUZZ_WORKERS=1|2] scripts/fuzz-route.sh [seconds] [libFuzzer flags...]" >&2
  exit 2
fi

# Configured once: the build itself configures again when a CMake file changed.
[ -f build/fuzz/build.ninja ] || cmake --preset fuzz > /dev/null
cmake --build --preset fuzz --target route_fuzz

root=$PWD
corpus=$root/build/fuzz/route-corpus
artifacts=$root/build/fuzz/route-artifacts
logs=$root/build/fuzz/route-logs
mkdir -p "$corpus" "$artifacts" "$logs"
flags=(
  -max_total_time="$seconds"
  # A whole visit with its reports takes about a second under the sanitizers; a request
  # that takes many times that is a finding.
  -timeout=25
  -rss_limit_mb=3072
  -dict="$root/tests/fuzz/route.dict"
  # The service logs every entry on standard output as well.
  -close_fd_mask=1
  -artifact_prefix="$artifacts/"
  -print_final_stats=1
)
# Fork mode would start a process per job and replay the seeds (whole visits) in each: two
# long-lived fuzzers on one corpus get much further.
[ "$workers" -gt 1 ] && flags+=(-jobs="$workers" -workers="$workers")
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/fuzz/route-lsan.txt:print_suppressions=0}
cd "$logs"
exec "$root/build/fuzz/tests/fuzz/route_fuzz" "${flags[@]}" "$@" "$corpus" "$root/tests/fuzz/corpus/route"
