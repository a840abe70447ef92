#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck (R -d valgrind) against
# the installed lumevita. Fails when valgrind reports an error: an invalid
# read or write, a use of an uninitialised value, a bad free. Leaks are not
# checked (R keeps its heap until exit).
set -uo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
R --vanilla -d "valgrind --error-exitcode=42 --leak-check=no --track-origins=yes --log-file=$log" \
  -e 'source("tools/run-tests.R")' --args "$@"
status=$?
summary=$(grep -E "ERROR SUMMARY" "$log" | tail -n 1)
echo "valgrind: ${summary#*== }"
if [ "$status" -eq 42 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
  grep -E "Invalid|uninitialised|Mismatched|at 0x|by 0x" "$log" | head -n 40 >&2
  exit 1
fi
exit "$status"
