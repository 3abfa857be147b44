#!/usr/bin/env bash
# The release preset configures exactly the release build settings.
set -euo pipefail
src=$1 work=$2
rm -rf "$work"
cmake --preset release -S "$src" -B "$work" > "$work.log" 2>&1 || { cat "$work.log"; exit 1; }
h="$work/generated/cfg/build_settings.h"
for want in '"2025-07-25T14:31:37+0000"' '"cicd"' '"cicd_1364"' '"val"' '"a93d73f"' '"zuno-pyra"' '"1.0.0"' '"127.0.0.1"'; do
  grep -qF "$want" "$h" || { echo "release settings lack $want"; cat "$h"; exit 1; }
done
