#!/usr/bin/env bash
# Installs what is missing and lumevita from this checkout, then runs the
# demo: a Cox model on the lung data, curves evaluated on a monthly grid, a
# summary table and a figure (lumevita-lung.png, or $LUMEVITA_FIGURE).
set -euo pipefail
cd "$(dirname "$0")/.."
# the package's sources compile side by side on every processor
export MAKEFLAGS=${MAKEFLAGS:--j$(nproc)}
bash tools/deps.sh --needed
log=$(mktemp)
trap 'rm -f "$log"' EXIT
R CMD INSTALL --preclean --no-multiarch . >"$log" 2>&1 || { cat "$log"; exit 1; }
Rscript -e 'demo("lung", package = "lumevita", ask = FALSE, echo = FALSE)'
