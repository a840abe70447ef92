#!/usr/bin/env bash
# Builds lumevita from a copy of this checkout into a private library and
# runs the whole test suite against that build under valgrind's memcheck
# (R -d valgrind). Fails when valgrind reports an error: an invalid read or
# write, a use of an uninitialised value, a bad free. Leaks are not checked
# (R keeps its heap until exit). The build is a plain one, without
# LUMEVITA_DEBUG, so that a result cell left unwritten stays uninitialised
# and shows. Tests scale down their repetition counts by
# LUMEVITA_TEST_REPS (valgrind makes R some 30 times slower); no test file
# is left out. With an argument, only the test files whose names match it.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --deb valgrind || exit 1
command -v valgrind >/dev/null || { echo "valgrind: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash tools/copy-source.sh "$work/pkg" || exit 1
mkdir -p "$work/lib"
R CMD INSTALL --no-multiarch --library="$work/lib" "$work/pkg" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
export LUMEVITA_TEST_REPS=${LUMEVITA_TEST_REPS:-0.1}
# R's byte-code compiler, run on every test closure and loop, is R code that
# valgrind slows like the rest; the interpreter calls the same compiled code.
export R_ENABLE_JIT=0
# Where an uninitialised value came from helps to mend it but slows memcheck
# down: VALGRIND_TRACK_ORIGINS=no (as CI sets) finds the same errors faster.
origins=${VALGRIND_TRACK_ORIGINS:-yes}
R_LIBS="$work/lib" R --vanilla \
  -d "valgrind --error-exitcode=42 --leak-check=no --track-origins=$origins --log-file=$work/valgrind.log" \
  -e 'source("tools/run-tests.R")' --args "$@" 2>&1 | tee "$work/tests.log"
status=${PIPESTATUS[0]}
grep -qF "run-tests: lumevita $(sed -n 's/^Version: *//p' DESCRIPTION) from $work/lib" "$work/tests.log" ||
  { echo "valgrind: the tests did not load this checkout's build" >&2; exit 1; }
summary=$(grep -E "ERROR SUMMARY" "$work/valgrind.log" | tail -n 1)
echo "valgrind: ${summary#*== }"
if [ "$status" -eq 42 ] || ! grep -q "ERROR SUMMARY: 0 errors" <<<"$summary"; then
  grep -E "Invalid|uninitialised|Mismatched|at 0x|by 0x" "$work/valgrind.log" | head -n 40 >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "valgrind: the tests failed under valgrind" >&2; exit 1; }
