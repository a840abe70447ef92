#!/usr/bin/env bash
# Builds the source package in a temporary folder (its vignettes too, when it
# has any) and runs R CMD check --as-cran --no-manual on the tarball, picked
# by the name DESCRIPTION gives it. Fails on any ERROR or WARNING and on any
# NOTE but the few that say nothing of the package (tools/check-log.R: the
# maintainer and "New submission" of a package not on CRAN, a URL or a time
# server this machine cannot reach, a suggested package that needs a newer R).
set -euo pipefail
cd "$(dirname "$0")/.."
# qpdf: R CMD check looks at the size of the vignettes' PDFs with it
bash tools/deps.sh --description --deb qpdf
src=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
field() { sed -n "s/^$1: *//p" DESCRIPTION; }
tarball="$(field Package)_$(field Version).tar.gz"
build_opts=(--no-manual)
[ -d vignettes ] || build_opts+=(--no-build-vignettes)
(cd "$work" && R CMD build "${build_opts[@]}" "$src") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
[ -f "$work/$tarball" ] || { cat "$work/build.log"; echo "check: R CMD build made no $tarball" >&2; exit 1; }
# Suggested packages that cannot be installed here (tools/deps.sh says which)
# leave their tests skipped rather than the check stopped.
status=0
# The check for orphaned dependencies reads CRAN's web area, which this
# machine's mirror does not serve (it stops the check): it is left out.
(cd "$work" && _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_ORPHANED_=false \
  R CMD check --as-cran --no-manual "$tarball") \
  >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
checklog="$work/$(field Package).Rcheck/00check.log"
[ -f "$checklog" ] || { echo "check: R CMD check wrote no log" >&2; exit 1; }
Rscript tools/check-log.R "$checklog" || {
  tail -n 40 "$work/$(field Package).Rcheck/tests/testthat.Rout.fail" 2>/dev/null >&2 || true
  echo "check: problems above" >&2
  exit 1
}
[ "$status" -eq 0 ] || { echo "check: R CMD check exited with status $status" >&2; exit 1; }
# From here the incoming checks cannot read Bioconductor's index (nor CRAN's
# PACKAGES.in): R skips them with a line of its own, not a NOTE.
if grep -q "need Internet access to use CRAN incoming checks" "$work/check.log"; then
  echo "check: the CRAN incoming checks could not reach their repositories: skipped"
fi
grep -E '^Status:' "$work/check.log" | sed 's/^/check: /'
