#!/usr/bin/env bash
# Installs lumevita from this checkout and runs the whole test suite against
# it. Ends with the line "testthat: N passed, N failed[, N skipped]" and fails
# when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh Rcpp testthat
R CMD INSTALL --preclean --no-multiarch . >/tmp/lumevita-install.log 2>&1 ||
  { cat /tmp/lumevita-install.log; exit 1; }
Rscript tools/run-tests.R "${@}"
