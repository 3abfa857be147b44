#!/usr/bin/env bash
# Builds the release binary and starts the service on the local provider, with the keys of
# build/secrets.env (generated at the first configure) unless ZUNO_PYRA_SECRETS_FILE names
# another file; a key set in the environment wins over the file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release --target zuno-pyra
export ZUNO_PYRA_SECRETS_FILE="${ZUNO_PYRA_SECRETS_FILE-$PWD/build/secrets.env}"
exec ./build/release/src/app/zuno-pyra "$@"
