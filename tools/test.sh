#!/usr/bin/env bash
# Installs lumevita from this checkout into a library of the checkout's own
# (lib/) and runs the whole test suite against that build. Ends with the line
# "testthat: N passed, N failed[, N skipped]" and fails when a test fails.
# First the core alone, without R (core-test.sh); a failure there stops it.
# With an argument, only the test files whose names match it.
set -euo pipefail
cd "$(dirname "$0")/.."
# the package's sources compile side by side on every processor
export MAKEFLAGS=${MAKEFLAGS:--j$(nproc)}
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
# the core test compiles while apt installs
bash tools/core-test.sh >"$log/core.txt" 2>&1 &
core=$!
bash tools/deps.sh
wait "$core" || { cat "$log/core.txt"; exit 1; }
cat "$log/core.txt"
lib="$PWD/lib"
mkdir -p "$lib"
R CMD INSTALL --preclean --no-multiarch --library="$lib" . >"$log/install.txt" 2>&1 || { cat "$log/install.txt"; exit 1; }
# The model packages the adapter tests load (survival with Matrix, rms,
# rstpm2, flexsurv...) stay in memory for the rest of the run, some 3 million
# cons cells, so that each full garbage collection takes 0.1 to 0.3 s; the
# tests that make large matrices or many failing calls start dozens of them.
# A larger starting heap (R's default is 64 MB of vectors) starts fewer:
# some 5 s less, for 0.4 GB more memory at the peak. A value set by the
# caller is kept.
R_NSIZE=${R_NSIZE:-10M} R_VSIZE=${R_VSIZE:-512M} \
  R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "$@"
