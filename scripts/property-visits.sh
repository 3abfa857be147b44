#!/usr/bin/env bash
# Runs many generated visits through the visit handler and checks every output of each.
#   scripts/property-visits.sh [SEED] [COUNT] [THREADS]
# SEED is the first visit's seed (default 1), COUNT the number of visits (default 5000),
# THREADS the visits run side by side (default 3). Prints the number of visits, of visits
# breaking a rule and of violations, the run time, and each rule broken with its first visit
# shrunk to the simplest one that still breaks it. Set PYRA_PROPERTY_PDF=0 to leave page 1
# of the PDF unread (faster, fewer rules). Builds the ci preset's test binary first.
set -euo pipefail
cd "$(dirname "$0")/.."

seed="${1:-1}"
count="${2:-5000}"
threads="${3:-3}"

cmake --preset ci > /dev/null
cmake --build --preset ci -j3 --target property_visits_test > /dev/null
start=$(date +%s)
status=0
PYRA_PROPERTY_SEED="$seed" PYRA_PROPERTY_COUNT="$count" PYRA_PROPERTY_THREADS="$threads" \
  build/ci/tests/property/property_visits_test \
  --gtest_filter='GeneratedVisitsSample.*' --gtest_brief=1 || status=$?
echo "run time: $(( $(date +%s) - start )) s"
exit "$status"
