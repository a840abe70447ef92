#!/usr/bin/env bash
# Builds lumevita with AddressSanitizer and UndefinedBehaviorSanitizer, and
# with LUMEVITA_DEBUG defined, from a copy of this checkout into a private
# library, and runs the core's own test (built alike) and the test suite
# against that build. The compiler is R's
# own (R CMD config CXX), and its ASan and UBSan runtimes are preloaded, as R
# itself is not instrumented. Any sanitizer report fails the run. (R serves
# small vectors from pages of its own, so ASan sees reads past the end of
# vectors of more than 128 bytes, which R takes from malloc; the tests use
# such sizes too.) With an argument, only the test files whose names match it.
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=$(R CMD config CXX)
# shellcheck disable=SC2086  # CXX may carry options, e.g. "g++ -std=gnu++14"
asan=$($cxx -print-file-name=libasan.so)
# shellcheck disable=SC2086
ubsan=$($cxx -print-file-name=libubsan.so)
for lib in "$asan" "$ubsan"; do
  [ -f "$lib" ] || { echo "sanitize: $cxx has no runtime $lib" >&2; exit 1; }
done
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
cat >"$work/Makevars" <<MK
CFLAGS = $flags
CXXFLAGS = $flags
CXX11FLAGS = $flags
CXX14FLAGS = $flags
CXX17FLAGS = $flags
CXX20FLAGS = $flags
CPPFLAGS += -DLUMEVITA_DEBUG
LDFLAGS = -fsanitize=address,undefined
MK
bash tools/copy-source.sh "$work/pkg" || exit 1
mkdir -p "$work/lib"
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-multiarch --no-test-load \
  --library="$work/lib" "$work/pkg" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
# A build that lost its flags would pass silently: every compile must carry
# them, and the library must call into both runtimes.
compiles=$(grep -E ' -c [^ ]+\.(c|cc|cpp) -o [^ ]+\.o$' "$work/install.log")
if [ -z "$compiles" ] || grep -qv -- '-DLUMEVITA_DEBUG' <<<"$compiles" ||
   grep -qv -- '-fsanitize=address,undefined' <<<"$compiles"; then
  cat "$work/install.log"
  echo "sanitize: a compile line lacks -DLUMEVITA_DEBUG or the sanitizer flags" >&2
  exit 1
fi
so="$work/lib/lumevita/libs/lumevita.so"
# (the symbols go through a file: `grep -q` closing a pipe early would fail
# the pipeline under pipefail once the list outgrows the pipe's buffer)
nm -D "$so" >"$work/symbols.txt"
if ! grep -q __asan_ "$work/symbols.txt" || ! grep -q __ubsan_handle "$work/symbols.txt"; then
  echo "sanitize: $so is not instrumented" >&2
  exit 1
fi
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:print_summary=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The core alone first: its test reaches what R never passes (row-major
# matrices, a binding's own host).
if ! LUMEVITA_CORE_FLAGS="$flags -DLUMEVITA_DEBUG" bash tools/core-test.sh >"$work/core.log" 2>&1; then
  cat "$work/core.log"
  echo "sanitize: the core test failed under the sanitizers" >&2
  exit 1
fi
grep -E "^core tests: " "$work/core.log"
LD_PRELOAD="$asan:$ubsan" R_LIBS="$work/lib" Rscript tools/run-tests.R "$@" 2>&1 | tee "$work/tests.log"
status=${PIPESTATUS[0]}
grep -qF "run-tests: lumevita $(sed -n 's/^Version: *//p' DESCRIPTION) from $work/lib" "$work/tests.log" ||
  { echo "sanitize: the tests did not load the instrumented build" >&2; exit 1; }
if grep -qE "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer" "$work/tests.log"; then
  echo "sanitize: sanitizer reports above" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "sanitize: the tests failed under the sanitizers" >&2; exit 1; }
echo "sanitize: no sanitizer reports"
