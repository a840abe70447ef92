#!/usr/bin/env bash
# Installs lumevita from this checkout into a library of the checkout's own
# (lib/) and runs the whole test suite against that build. Ends with the line
# "testthat: N passed, N failed[, N skipped]" and fails when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh Rcpp testthat
# Model packages for the curves tests, which skip those that cannot be had.
bash tools/deps.sh survival ranger flexsurv || echo "test: some model packages are missing; their tests skip" >&2
lib="$PWD/lib"
mkdir -p "$lib"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
R CMD INSTALL --preclean --no-multiarch --library="$lib" . >"$log" 2>&1 || { cat "$log"; exit 1; }
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "${@}"
