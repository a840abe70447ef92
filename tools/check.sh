#!/usr/bin/env bash
# Builds the source package and runs R CMD check --no-manual on the tarball.
# Fails on any ERROR or WARNING; NOTEs are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh Rcpp testthat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
R CMD build --no-manual --no-build-vignettes . >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
tarball=$(ls lumevita_*.tar.gz | tail -n 1)
mv "$tarball" "$work/"
(cd "$work" && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "$tarball" >check.log 2>&1) || true
cat "$work/check.log"
status=$(grep -E '^Status:' "$work/check.log" || true)
echo "check: ${status:-no status line}"
if [ -z "$status" ] || grep -qE 'ERROR|WARNING' <<<"$status"; then
  [ -d "$work/lumevita.Rcheck" ] && tail -n 40 "$work/lumevita.Rcheck/00check.log" >&2
  exit 1
fi
