#!/usr/bin/env bash
# Installs lumevita from this checkout into a library of the checkout's own
# (lib/) and builds the Python package (python-test.sh), side by side, then
# runs the whole R test suite against that build and the Python tests.
# Ends with pytest's count line and the line "testthat: N passed, N failed[,
# N skipped]" that counts both (pytest's expected failures as skipped), and
# fails when a test fails.
# First the core alone, without R (core-test.sh); a failure there stops it.
# With an argument, only the test files (R's and Python's) whose names match it.
set -euo pipefail
cd "$(dirname "$0")/.."
# the package's sources compile side by side on every processor
export MAKEFLAGS=${MAKEFLAGS:--j$(nproc)}
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
# the core test compiles while apt installs
bash tools/core-test.sh >"$log/core.txt" 2>&1 &
core=$!
# Debian's Python packages for the Python tests (installed as root only)
python_debs=()
for deb in python3-dev python3-numpy python3-pybind11 python3-pytest python3-setuptools python3-pip \
  python3-pandas python3-dask python3-distributed; do python_debs+=(--deb "$deb"); done
bash tools/deps.sh "${python_debs[@]}"
wait "$core" || { cat "$log/core.txt"; exit 1; }
cat "$log/core.txt"
lib="$PWD/lib"
mkdir -p "$lib"
# the Python package builds while R's compiles, so that the tests (some of
# which time interrupts) run with the processors to themselves
bash tools/python-test.sh --build "$log/site" "$@" >"$log/python-build.txt" 2>&1 &
python_build=$!
installing=$SECONDS
R CMD INSTALL --preclean --no-multiarch --library="$lib" . >"$log/install.txt" 2>&1 || { cat "$log/install.txt"; exit 1; }
echo "test: lumevita compiled and installed into lib/ in $((SECONDS - installing)) s"
set +e
wait "$python_build"
python_status=$?
set -e
# The model packages the adapter tests load (survival with Matrix, rms,
# rstpm2, flexsurv...) stay in memory for the rest of the run, some 3 million
# cons cells, so that each full garbage collection takes 0.1 to 0.3 s; the
# tests that make large matrices or many failing calls start dozens of them.
# A larger starting heap (R's default is 64 MB of vectors) starts fewer:
# some 5 s less, for 0.4 GB more memory at the peak. A value set by the
# caller is kept.
set +e
R_NSIZE=${R_NSIZE:-10M} R_VSIZE=${R_VSIZE:-512M} LUMEVITA_COUNT_LABEL=R \
  R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "$@" | tee "$log/r.txt"
r_status=${PIPESTATUS[0]}
if [ "$python_status" -ne 0 ]; then
  cat "$log/python-build.txt"
elif grep -q "^python-test: built" "$log/python-build.txt"; then
  cat "$log/python-build.txt"
  LUMEVITA_R_LIBRARY="$lib" bash tools/python-test.sh --site "$log/site" "$@" | tee "$log/python.txt"
  python_status=${PIPESTATUS[0]}
else
  bash tools/python-test.sh "$@" | tee "$log/python.txt"  # says what it lacks, or that no file matches
fi
set -e

# One count line for both: R's, and pytest's last line (failed and errors as
# failed; skipped and expected failures as skipped).
count() { { grep -oE "[0-9]+ ($2)" "$1" || true; } | awk '{s += $1} END {print s + 0}'; }
grep -E "^R: [0-9]+ passed" "$log/r.txt" | tail -1 >"$log/r-count.txt" || true
tail -n 1 "$log/python.txt" 2>/dev/null | grep -E "[0-9]+ (passed|failed|error)" >"$log/py-count.txt" || true
passed=$(($(count "$log/r-count.txt" passed) + $(count "$log/py-count.txt" "passed|xpassed")))
failed=$(($(count "$log/r-count.txt" failed) + $(count "$log/py-count.txt" "failed|errors?")))
skipped=$(($(count "$log/r-count.txt" skipped) + $(count "$log/py-count.txt" "skipped|xfailed")))
[ -s "$log/r-count.txt" ] || failed=$((failed + 1))  # R's run stopped before its count
[ "$python_status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "testthat: $passed passed, $failed failed$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")"
[ "$r_status" -eq 0 ] && [ "$python_status" -eq 0 ] && [ "$failed" -eq 0 ]
