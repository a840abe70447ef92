#!/usr/bin/env bash
# Builds lumevita with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library and runs the test suite against it. R itself is not
# instrumented: the compiler's ASan runtime is preloaded. Any sanitizer report
# fails the run. (R serves small vectors from pages of its own, so ASan sees
# reads past the end of vectors of more than 128 bytes, which R takes from
# malloc; the tests use such sizes too.)
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh Rcpp testthat || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib"
cat >"$work/Makevars" <<'MK'
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
CXX14FLAGS = $(CXXFLAGS)
LDFLAGS = -fsanitize=address,undefined
MK
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --preclean --no-multiarch --no-test-load \
  --library="$work/lib" . \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
R CMD INSTALL --preclean . >/dev/null 2>&1 || true   # leave no instrumented objects behind in src/
asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:print_summary=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
LD_PRELOAD="$asan:$ubsan" R_LIBS="$work/lib" Rscript tools/run-tests.R "$@" 2>&1 | tee "$work/tests.log"
status=${PIPESTATUS[0]}
if grep -qE "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer" "$work/tests.log"; then
  echo "sanitize: sanitizer reports above" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "sanitize: the tests failed under the sanitizers" >&2; exit 1; }
echo "sanitize: no sanitizer reports"
