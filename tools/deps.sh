#!/usr/bin/env bash
# Installs what is missing of the R packages named on the command line, with
# every missing package they need (Depends, Imports, LinkingTo, recursively):
# from Debian's r-cran-* packages in one apt call where apt is usable (root
# with apt-get), the rest from CRAN (https://cloud.r-project.org, 2 jobs).
# A package whose current CRAN version needs a newer R than this one is
# reported and skipped; anything else that cannot be installed fails the run.
#   --description  also what DESCRIPTION names (Depends, Imports, LinkingTo,
#                  Suggests, VignetteBuilder)
#   --deb NAME     a Debian package the project needs (valgrind), with apt
#   --no-apt       CRAN only, e.g. into an empty library named by R_LIBS_USER
# Prints nothing when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
exec Rscript tools/deps.R "$@"
