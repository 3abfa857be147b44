#!/usr/bin/env bash
# Builds everything and runs all tests: the README's test command, called by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
