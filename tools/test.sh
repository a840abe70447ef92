#!/usr/bin/env bash
# Installs lumevita from this checkout into a library of the checkout's own
# (lib/) and runs the whole test suite against that build. Ends with the line
# "testthat: N passed, N failed[, N skipped]" and fails when a test fails.
# First the core alone, without R (core-test.sh); a failure there stops it.
# With an argument, only the test files whose names match it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/core-test.sh
bash tools/deps.sh
lib="$PWD/lib"
mkdir -p "$lib"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
R CMD INSTALL --preclean --no-multiarch --library="$lib" . >"$log" 2>&1 || { cat "$log"; exit 1; }
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "$@"
