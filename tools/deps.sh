#!/usr/bin/env bash
# Installs what DESCRIPTION names (Depends, Imports, LinkingTo, Suggests,
# VignetteBuilder) and is missing: Debian's r-cran-* packages, prebuilt, in one
# apt call where apt is usable (as root). The packages that only CRAN has
# (the flexsurv chain, mstate, rstpm2) compile for minutes: only with --cran
# (CI) are they installed, through remotes, with what they need from Debian
# first. Tests that need a package that is not installed skip, naming it.
#   --cran       also the packages that only CRAN has
#   --deb NAME   a Debian package the project needs (valgrind, qpdf)
set -euo pipefail
cd "$(dirname "$0")/.."
exec Rscript tools/deps.R "$@"
