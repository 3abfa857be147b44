#!/usr/bin/env bash
# Runs generated sequences of visit requests against the visit handler and its reference
# model for as long as asked, on a scratch store:
#
#   scripts/model-run.sh [minutes] [first seed]
#
# minutes: 30 unless given; first seed: 1000000 unless given (the test run's fixed sample
# takes the seeds from 1). Prints the sequences and steps run. A failing sequence is shrunk
# to its shortest and printed as steps: add it to the table of VisitModelTest.ShrunkSequences.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
seed=${2:-1000000}
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ && "$seed" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/model-run.sh [minutes] [first seed]" >&2
  exit 2
fi
[ -f build/ci/build.ninja ] || cmake --preset ci > /dev/null
cmake --build --preset ci --target visit_model_run > /dev/null
exec build/ci/tests/visit/visit_model_run --minutes "$minutes" --first-seed "$seed"
