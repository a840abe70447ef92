#!/usr/bin/env bash
# Installs the R packages named on the command line that are missing: from
# Debian's r-cran-* packages where apt is usable, otherwise from CRAN.
set -uo pipefail
have() { Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1; }
missing=()
for p in "$@"; do have "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0
if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  debs=()
  for p in "${missing[@]}"; do debs+=("r-cran-$(printf '%s' "$p" | tr 'A-Z.' 'a-z-')"); done
  apt-get update -qq >/dev/null 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null 2>&1 ||
    echo "deps: apt could not install ${debs[*]}; trying CRAN" >&2
fi
status=0
for p in "${missing[@]}"; do
  have "$p" && continue
  Rscript -e "install.packages('$p')" >&2
  have "$p" || { echo "deps: could not install R package $p" >&2; status=1; }
done
exit $status
