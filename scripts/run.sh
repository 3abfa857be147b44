#!/usr/bin/env bash
# Builds the release binary and starts the service on the local provider.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target zuno-pyra
exec ./build/release/src/app/zuno-pyra "$@"
