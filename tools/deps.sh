#!/usr/bin/env bash
# Installs what DESCRIPTION names (Depends, Imports, LinkingTo, Suggests,
# VignetteBuilder) and is missing: Debian's r-cran-* packages, prebuilt, in one
# apt call where apt is usable (as root), after renewing apt's lists when they
# lack a wanted package (a new machine's lists are empty); without apt, what
# the package needs to install comes from CRAN. The packages that only CRAN
# has (the flexsurv chain, mstate, rstpm2) compile for minutes: only with
# --cran (CI) are they installed, through remotes, with what they need from
# Debian first. Tests that need a package that is not installed skip, naming
# it. Fails, naming them, when packages asked for could not be installed.
#   --needed     only what installing the package needs (the demo)
#   --cran       also the packages that only CRAN has
#   --deb NAME   a Debian package the project needs (valgrind, qpdf)
set -euo pipefail
cd "$(dirname "$0")/.."
exec Rscript tools/deps.R "$@"
