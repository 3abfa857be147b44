#!/usr/bin/env bash
# A build configured with an empty API key still builds, and the service then refuses to
# start with "APIKey not set" and exit status 2.
set -uo pipefail
src=$1 work=$2
mkdir -p "$work"
ZUNO_PYRA_API_KEY= cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DPYRA_BUILD_TESTS=OFF -DPYRA_BUILD_BENCH=OFF \
  > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work" --target zuno-pyra > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
home=$(mktemp -d)
ProgramData=$home "$work/src/app/zuno-pyra" > "$home/out" 2> "$home/err"
status=$?
err=$(cat "$home/err")
rm -rf "$home"
[ "$status" -eq 2 ] || { echo "exit status $status, want 2"; exit 1; }
[ "$err" = "APIKey not set" ] || { echo "stderr: $err"; exit 1; }
